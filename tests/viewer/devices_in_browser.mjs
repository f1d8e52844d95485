// The Devices panel in Debian's chromium against `vantrel-synth --raw-devices 2`, served by the
// synth itself: each made-up device is named as /devices.json names it and shows exactly its known
// counts (device k: k counts right per report, y back and forth); a saved capture is version 3 with
// the same device table, and opened again shows the same devices, their counts, and the report
// rate and intervals of the records in the file. Rates are checked against the records, never
// against how promptly the synth woke (on a busy machine its reports come in bursts); that the
// rule gives each device's exact rate on its schedule is raw_analysis.test.mjs'. Leaves a
// screenshot in the output folder.
//
//   node devices_in_browser.mjs VANTREL_SYNTH OUTPUT_FOLDER

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { lateDelivered } from '../../viewer/analysis/late_delivery.js';
import { readCapture } from '../../viewer/decode/capture.js';
import { parseDeviceTable } from '../../viewer/decode/device_table.js';
import { RAW_MOUSE_TAG, decodeRecord, splitRecords } from '../../viewer/decode/records.js';
import { launchBrowser } from './browser_launch.mjs';

const [synthPath, outputFolder] = process.argv.slice(2);
const DEADLINE_MILLIS = 90_000;
const DEVICES = 2;

function startSynth() {
  const child = spawn(synthPath, ['--port', '0', '--motion', '--rate', '1000', '--frame-rate', '60', '--raw-devices', String(DEVICES)], { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('vantrel-synth printed no address')), DEADLINE_MILLIS);
    child.stdout.on('data', (d) => {
      out += d;
      const address = /ws:\/\/127\.0\.0\.1:(\d+)/.exec(out);
      if (address) {
        clearTimeout(timer);
        resolve({ child, port: Number(address[1]) });
      }
    });
    child.on('exit', (code) => reject(new Error(`vantrel-synth ended with ${code}`)));
  });
}

// What the page shows of each device, and what it drew them from.
const shown = (page) => page.evaluate(() => ({
  devices: window.vantrel.devices?.devices ?? [],
  rows: [...document.querySelectorAll('#device-rows tr')].map((row) => [...row.cells].map((cell) => cell.textContent)),
  hidden: document.getElementById('devices').hidden,
  source: window.vantrel.source,
}));

// Device k's counts are k per report in x, and +1, -1 in turn in y.
function checkKnownCounts(devices, reportsOf) {
  assert.deepEqual(devices.map((d) => d.number), [1, 2]);
  for (const d of devices) {
    assert.equal(d.reports, reportsOf(d.number), `device ${d.number} reports`);
    assert.equal(d.counts.x, d.number * d.reports, `device ${d.number} x counts`);
    assert.ok(Math.abs(d.counts.y) <= 1, `device ${d.number} y counts ${d.counts.y}`);
  }
}

async function main() {
  mkdirSync(outputFolder, { recursive: true });
  const synth = await startSynth();
  const profile = mkdtempSync(path.join(tmpdir(), 'vantrel-devices-'));
  const browser = await launchBrowser(profile);
  try {
    const table = parseDeviceTable(await (await fetch(`http://127.0.0.1:${synth.port}/devices.json`)).text());
    assert.deepEqual(table.map((d) => [d.number, d.vendorId, d.productId, d.product]), [[1, 0x1209, 1, 'vantrel-synth mouse 1 (1000 Hz)'], [2, 0x1209, 2, 'vantrel-synth mouse 2 (2000 Hz)']]);
    const page = await browser.newPage();
    page.setDefaultTimeout(DEADLINE_MILLIS);
    const problems = [];
    page.on('pageerror', (error) => problems.push(error.message));
    await page.goto(`http://127.0.0.1:${synth.port}/`);
    await page.waitForFunction(() => {
      const devices = window.vantrel?.devices?.devices;
      return window.vantrel?.deviceTable?.length === 2 && devices?.length === 2 && devices.every((d) => d.reports >= 3000 * d.number);
    }, null, { timeout: DEADLINE_MILLIS, polling: 200 });
    await page.click('#pause');
    const live = await shown(page);
    assert.equal(live.hidden, false);
    for (const d of live.devices) assert.equal(d.counts.x, d.number * d.reports, `device ${d.number} x counts`);
    assert.deepEqual(live.rows.map((cells) => cells.slice(0, 2)), [['vantrel-synth mouse 1 (1000 Hz) (1209:0001)', '1209:0001'], ['vantrel-synth mouse 2 (2000 Hz) (1209:0002)', '1209:0002']]);

    // The capture saved now holds what the page drew from, and the table.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-raw')]);
    const file = await download.path();
    const capture = readCapture(readFileSync(file));
    // Version 4 when the program noted the computer standing still meanwhile (a busy machine).
    assert.ok(capture.version === 3 || capture.version === 4, `version ${capture.version}`);
    assert.deepEqual(capture.devices, table);
    const raw = capture.segments.flatMap((s) => [...splitRecords(s.bytes)]).filter((r) => r[0] === RAW_MOUSE_TAG).map((r) => decodeRecord(r));
    const inFile = (number) => raw.filter((r) => r.device === number).length;
    // Each device's intervals on the raw clock (the deltas added up; the first counts from a record
    // never received) and the rate by the panel's rule: intervals up to 250 ms, counted and summed.
    let clock = 0;
    const last = new Map();
    const intervals = new Map([[1, []], [2, []]]);
    raw.forEach((r, i) => {
      if (i > 0) clock += r.deltaNanos;
      if (last.has(r.device)) intervals.get(r.device).push(clock - last.get(r.device));
      last.set(r.device, clock);
    });
    const rateOf = (number) => {
      const kept = intervals.get(number).filter((v) => v <= 250e6);
      return (kept.length * 1e9) / kept.reduce((a, b) => a + b, 0);
    };
    assert.ok(raw.every((r) => r.lastX === r.device && Math.abs(r.lastY) === 1 && r.buttonFlags === 0), 'raw records as the synth makes them');

    await page.click('#pause'); // resumed: drawing again
    await page.setInputFiles('#open-file', file);
    await page.waitForFunction((name) => {
      const error = document.getElementById('error');
      if (!error.hidden) throw new Error(error.textContent);
      return window.vantrel?.source === name && window.vantrel.devices?.devices.length === 2;
    }, path.basename(file), { timeout: DEADLINE_MILLIS, polling: 200 });
    const opened = await shown(page);
    checkKnownCounts(opened.devices, inFile);
    for (const d of opened.devices) {
      assert.ok(Math.abs(d.rateHz - rateOf(d.number)) <= 1e-9 * d.rateHz, `device ${d.number}: ${d.rateHz} reports/s shown, ${rateOf(d.number)} in the file`);
      // Intervals of reports delivered late (a busy machine holds the synth's too) are left out.
      const all = intervals.get(d.number);
      const { late } = lateDelivered(Float64Array.of(NaN, ...all));
      const sorted = all.filter((_, i) => !late[i + 1]).sort((a, b) => a - b);
      const middle = (sorted.length - 1) / 2;
      const median = (sorted[Math.floor(middle)] + sorted[Math.ceil(middle)]) / 2e3;
      // The page takes the microseconds first, then the middle: the same to rounding.
      assert.ok(Math.abs(d.intervalMicros.median - median) <= 1e-9 * median, `device ${d.number} median: ${d.intervalMicros.median} shown, ${median} in the file`);
    }
    assert.deepEqual(opened.rows.map((cells) => cells[0]), live.rows.map((cells) => cells[0]));
    const report = await page.evaluate(() => document.getElementById('compare-table').textContent);
    assert.match(report, /device 2 \(vantrel-synth mouse 2 \(2000 Hz\) \(1209:0002\)\): reports\/s/);
    await page.screenshot({ path: path.join(outputFolder, 'devices.png'), fullPage: true });
    assert.deepEqual(problems, []);
    console.log(`ok: ${opened.devices.map((d) => `device ${d.number}: ${d.reports} reports, ${d.rateHz.toFixed(1)} reports/s, x ${d.counts.x}`).join('; ')}`);
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true });
    synth.child.kill('SIGTERM');
  }
}

main().catch((error) => {
  console.error(error);
  process.exitCode = 1;
});
