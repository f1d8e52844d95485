#!/usr/bin/env node
// The comparison table for capture files, from the page's own modules: the figures a scripted
// run can be checked against without a browser.
//
//   node viewer/report.mjs [--json] [--threshold MS] FILE...
// Prints the table as Markdown (as the page's "Copy summary" does), or with --json
// {"runs": [{"name", "figures"}]} (unknown figures are null). Stalls are counted over 2, 4 and
// 10 ms and over MS (20 unless given, as on the page), each entry with its stalls by cause
// ("byCause": {"heldBack", "notReceived"}, counts), beside "reportsDeliveredLate". A file that cannot be read as a capture
// ends it with exit status 1 and one line naming the file and what is wrong with it; one whose
// last record is cut short is reported all the same, after a notice line on standard error.

import { readFileSync, statSync } from 'node:fs';
import path from 'node:path';

import { capturedRun } from './analysis/captured_run.js';
import { markdownSummary } from './report/comparison_table.js';
import { DEFAULT_THRESHOLDS_MILLIS, DEFAULT_USER_THRESHOLD_MILLIS } from './analysis/stall_analysis.js';

const USAGE = 'usage: node viewer/report.mjs [--json] [--threshold MS] FILE...';
const MAX_RUNS = 6;

// Why the system refused a file, in a few words.
const SYSTEM_REASONS = {
  ENOENT: 'no such file',
  EACCES: 'permission denied',
  EPERM: 'permission denied',
  EISDIR: 'a folder, not a capture file',
  ELOOP: 'too many symbolic links',
  ENAMETOOLONG: 'the name is too long',
};

// The file's bytes, or {reason}.
function readBytes(file) {
  try {
    if (statSync(file).isDirectory()) return { reason: SYSTEM_REASONS.EISDIR };
    const bytes = readFileSync(file);
    return bytes.length === 0 ? { reason: 'empty file' } : { bytes };
  } catch (error) {
    return { reason: SYSTEM_REASONS[error.code] ?? `cannot be read (${error.code ?? error.message})` };
  }
}

function parseArgs(args) {
  const options = { json: false, thresholdMillis: DEFAULT_USER_THRESHOLD_MILLIS, files: [] };
  for (let i = 0; i < args.length; i++) {
    const arg = args[i];
    if (arg === '--json') options.json = true;
    else if (arg === '--threshold') {
      const value = Number(args[++i]);
      if (!(value > 0)) return { error: `--threshold wants a number of milliseconds over 0, got ${args[i] ?? 'nothing'}` };
      options.thresholdMillis = value;
    } else if (arg.startsWith('--')) return { error: `unknown option ${arg}` };
    else options.files.push(arg);
  }
  return options.files.length === 0 ? { error: 'no capture file given' } : options;
}

function main(args) {
  const options = parseArgs(args);
  if (options.error) {
    console.error(`report.mjs: ${options.error}\n${USAGE}`);
    return 2;
  }
  const { files, json, thresholdMillis } = options;
  if (files.length > MAX_RUNS) console.error(`report.mjs: note: the page compares at most ${MAX_RUNS} runs; all ${files.length} are listed here`);
  const thresholdsMillis = [...DEFAULT_THRESHOLDS_MILLIS, thresholdMillis];
  const runs = [];
  for (const file of files) {
    const { bytes, reason } = readBytes(file);
    if (reason) {
      console.error(`report.mjs: ${file}: ${reason}`);
      return 1;
    }
    try {
      const { analysis, notice } = capturedRun(bytes, { thresholdsMillis });
      if (notice) console.error(`report.mjs: notice: ${file}: ${notice}`);
      runs.push({ name: path.basename(file), figures: analysis.figures });
    } catch (error) {
      const why = error.name === 'RecordError' ? error.message : `could not be analysed (${String(error.message ?? error).split('\n')[0]})`;
      console.error(`report.mjs: ${file} is not a readable capture: ${why}`);
      return 1;
    }
  }
  process.stdout.write(json ? `${JSON.stringify({ runs }, null, 2)}\n` : markdownSummary(runs));
  return 0;
}

process.exitCode = main(process.argv.slice(2));
