#!/usr/bin/env node
// The comparison table for capture files, from the page's own modules: the figures a scripted
// run can be checked against without a browser.
//
//   node viewer/report.mjs [--json] FILE...
// Prints the table as Markdown (as the page's "Copy summary" does), or with --json
// {"runs": [{"name", "figures"}]} (unknown figures are null). A file that cannot be read as a
// capture ends it with exit status 1 and a message naming the file and what is wrong with it; one
// whose last record is cut short is reported all the same, after a notice line on standard error.

import { readFileSync } from 'node:fs';
import path from 'node:path';

import { capturedRun } from './captured_run.js';
import { markdownSummary } from './comparison_table.js';

const USAGE = 'usage: node viewer/report.mjs [--json] FILE...';
const MAX_RUNS = 6;

function main(args) {
  const json = args.includes('--json');
  const files = args.filter((a) => a !== '--json');
  const unknown = files.find((f) => f.startsWith('--'));
  if (unknown || files.length === 0) {
    console.error(unknown ? `report.mjs: unknown option ${unknown}\n${USAGE}` : USAGE);
    return 2;
  }
  if (files.length > MAX_RUNS) console.error(`report.mjs: note: the page compares at most ${MAX_RUNS} runs; all ${files.length} are listed here`);
  const runs = [];
  for (const file of files) {
    let bytes;
    try {
      bytes = readFileSync(file);
    } catch (error) {
      console.error(`report.mjs: cannot read ${file}: ${error.message}`);
      return 1;
    }
    try {
      const { analysis, notice } = capturedRun(bytes);
      if (notice) console.error(`report.mjs: notice: ${file}: ${notice}`);
      runs.push({ name: path.basename(file), figures: analysis.figures });
    } catch (error) {
      if (error.name !== 'RecordError') throw error;
      console.error(`report.mjs: ${file} is not a readable capture: ${error.message}`);
      return 1;
    }
  }
  process.stdout.write(json ? `${JSON.stringify({ runs }, null, 2)}\n` : markdownSummary(runs));
  return 0;
}

process.exitCode = main(process.argv.slice(2));
