import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { captureParts, readCapture } from '../../viewer/decode/capture.js';
import { CaptureStore } from '../../viewer/storage/capture_store.js';
import { capturedRun } from '../../viewer/analysis/captured_run.js';
import { comparisonTable, markdownSummary } from '../../viewer/report/comparison_table.js';
import { runStalls } from '../../viewer/analysis/comparison.js';
import { MOVED, NO_INTERVAL, findStallsIn, recountStalls } from '../../viewer/analysis/stall_analysis.js';
import { LiveCapture } from '../../viewer/storage/live_capture.js';
import { decodeColumns } from '../../viewer/decode/records.js';
import { windowStalls } from '../../viewer/analysis/stall_search.js';
import { analyze } from '../../viewer/analysis/statistics.js';
import { Timeline } from '../../viewer/storage/timeline.js';
import { captureFile, handMouse } from './made_captures.mjs';

const MS = 1e6;
const THRESHOLDS = [2, 4, 10, 20];
const reportCommand = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../viewer/report.mjs');
const concat = (parts) => Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.byteLength)));
const frames = (seconds) => Array.from({ length: Math.floor((seconds * 1000) / 16) }, (_, k) => (k * 16 + 0.0625) * MS);

// Gaps while moving at each rate (interval lengths, ms): 3, 5 and 12 ms at 8,000/s; longer at
// lower rates, each clear of the thresholds by more than jitter moves the mouse's own interval.
const GAPS = { 125: [24, 40, 96], 500: [5.5, 9, 16], 1000: [4, 7, 15], 8000: [3, 5, 12] };
const SECONDS = 15;
// At 2, 5 and 9 s, and the hand at rest for 2 s from 12 s.
const gapsAt = (rate) => [...GAPS[rate].map((millis, k) => ({ atSeconds: [2, 5, 9][k], millis })), { atSeconds: 12, millis: 2000 }];

const cases = [];
for (const rateHz of [125, 500, 1000, 8000]) {
  for (const jitter of [false, true]) {
    for (const subPixel of [false, true]) cases.push({ rateHz, jitter, subPixel, name: `${rateHz}/s${jitter ? ', jitter' : ''}${subPixel ? ', under a pixel' : ''}` });
  }
}

const fileOf = ({ rateHz, jitter, subPixel }) => captureFile([{ openedAtMillis: 1_765_000_000_000, mouse: handMouse({ rateHz, seconds: SECONDS, jitter, subPixel, gaps: gapsAt(rateHz) }), frames: frames(SECONDS) }]);

test('every mouse, every hand: the gaps while moving are stalls, the rest is none, and page, table and command agree', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'vantrel-stalls-'));
  try {
    for (const c of cases) {
      const period = 1000 / c.rateHz;
      const gaps = GAPS[c.rateHz];
      const bytes = fileOf(c);
      const { run, analysis } = capturedRun(bytes, { thresholdsMillis: THRESHOLDS });
      const { figures, stalls } = analysis;
      const over = THRESHOLDS.map((t) => gaps.filter((g) => g - period > t).length);
      assert.deepEqual(figures.stallsPerMinute.map((s) => s.count), over, c.name);
      assert.equal(figures.missedReports.count, gaps.filter((g) => g >= 2.5 * period).length, c.name);
      // Jitter and gaps alone: nothing delivered late, every gap not received.
      assert.equal(figures.reportsDeliveredLate, 0, c.name);
      assert.deepEqual(figures.stallsPerMinute.map((s) => s.byCause.heldBack), [0, 0, 0, 0], c.name);
      assert.equal(figures.longestMovingMillis, Math.max(...gaps), c.name);
      assert.deepEqual(stalls.longest.map((s) => s.millis).sort((a, b) => a - b), gaps.filter((g) => g - period > 2), c.name);
      assert.ok(Math.abs(figures.durationSeconds - SECONDS) < 0.02, `${c.name}: ${figures.durationSeconds} s`);
      assert.equal(figures.stallsPerMinute[0].perMinute, (over[0] * 60) / figures.durationSeconds, c.name);
      // Time in use: all of it but the rest, the edges and what jitter keeps apart, at most.
      assert.ok(figures.movingSeconds > SECONDS - 2 - 0.2 && figures.movingSeconds < SECONDS - 2, `${c.name}: ${figures.movingSeconds} s in use`);
      // The page's panel over the whole run: the same function, the same figures.
      const panel = windowStalls(run.timeline, analyze(run.timeline, Infinity), THRESHOLDS);
      assert.deepEqual(panel.thresholds, stalls.thresholds, c.name);
      assert.deepEqual(panel.missed, stalls.missed, c.name);
      // Another threshold the person types in: counted again from what was kept, as judged afresh.
      if (c.jitter && c.subPixel) assert.deepEqual(recountStalls(stalls, [3, 0.5]), runStalls(run, [3, 0.5]), c.name);
      writeFileSync(path.join(folder, `${c.rateHz}-${c.jitter}-${c.subPixel}.vcap`), bytes);
    }
    // The command gives the figures of the page's comparison, and its table.
    const names = cases.filter((c) => c.jitter && c.subPixel).map((c) => `${c.rateHz}-true-true.vcap`);
    const { stdout } = await promisify(execFile)(process.execPath, [reportCommand, '--json', '--threshold', '20', ...names], { cwd: folder });
    const runs = names.map((name) => ({ name, figures: capturedRun(readFileSync(path.join(folder, name)), { thresholdsMillis: THRESHOLDS }).analysis.figures }));
    assert.deepEqual(JSON.parse(stdout), JSON.parse(JSON.stringify({ runs })));
    const markdown = (await promisify(execFile)(process.execPath, [reportCommand, '--threshold', '20', ...names], { cwd: folder })).stdout;
    assert.equal(markdown, markdownSummary(runs));
    // The person's 20 ms: two of the 125/s gaps (40 and 96 ms) in 15 s, none of the others'.
    assert.match(markdown, /\n\| stalls over 20 ms per minute \| 8\.00 \| \*\*0\.00\*\* \| \*\*0\.00\*\* \| \*\*0\.00\*\* \|\n/);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a steady mouse has no stall at any rate; nor do sparse reports, button presses at rest, or a hand at rest', () => {
  const steady = (periodMillis, seconds, moved = MOVED) => {
    const n = Math.round((seconds * 1000) / periodMillis) + 1;
    return { times: Float64Array.from({ length: n }, (_, i) => i * periodMillis * MS), flags: new Uint8Array(n).fill(moved) };
  };
  const joined = (...parts) => {
    const times = [];
    const flags = [];
    for (const part of parts) {
      times.push(...part.times.map((t) => t + (times.length ? times.at(-1) + part.gap : 0)));
      flags.push(...part.flags);
    }
    return { times: Float64Array.from(times), flags: Uint8Array.from(flags) };
  };
  const cases = {
    // 8 ms apart: its own interval, however much longer than the 2 ms threshold.
    'steady 125/s': steady(8, 10),
    'steady 8,000/s': steady(0.125, 10),
    // Reports every 3 ms, then every 30 ms: each its own rate.
    'sparse and slower': joined(steady(3, 2), { ...steady(30, 2), gap: 30 * MS }),
    // A 5 ms gap amid reports that never move the pointer: not in use.
    'no motion': joined(steady(0.125, 1, 0), { ...steady(0.125, 1, 0), gap: 5 * MS }),
    // 300 ms without a report between moves: a hand at rest.
    rest: joined(steady(1, 1), { ...steady(1, 1), gap: 300 * MS }),
  };
  for (const [name, { times, flags }] of Object.entries(cases)) {
    const stalls = findStallsIn(times, flags, { thresholdsMillis: [2, 4, 10] });
    assert.deepEqual(stalls.thresholds.map((t) => t.count), [0, 0, 0], name);
    assert.equal(stalls.missed.count, 0, name);
  }
  // A mouse switched from 1,000 to 8,000 reports a second within the run: each gap judged at the
  // rate around it (5 ms at 1,000/s is 4 ms over its own, 3 ms at 8,000/s 2.875 ms).
  const gapAt = (part, atMillis, gapMillis) => ({ times: part.times.map((t) => (t > atMillis * MS ? t + gapMillis * MS : t)), flags: part.flags });
  const mixed = joined(gapAt(steady(1, 2), 1000, 4), { ...gapAt(steady(0.125, 2), 1000, 2.875), gap: 0.125 * MS });
  assert.deepEqual(findStallsIn(mixed.times, mixed.flags, { thresholdsMillis: [2, 4, 10] }).thresholds.map((t) => t.count), [2, 0, 0]);
  // A new connection: the interval across it is unknown, no stall.
  const two = steady(1, 1);
  const afterBreak = Float64Array.from([...two.times, ...two.times.map((t) => t + 1001 * MS + 5 * MS)]);
  const flags = Uint8Array.from([...two.flags, NO_INTERVAL | MOVED, ...two.flags.subarray(1)]);
  assert.deepEqual(findStallsIn(afterBreak, flags).thresholds.map((t) => t.count), [0, 0, 0]);
  const gapped = Uint8Array.from([...two.flags, MOVED, ...two.flags.subarray(1)]);
  assert.deepEqual(findStallsIn(afterBreak, gapped).thresholds.map((t) => t.count), [1, 1, 0]);
});

test('a reconnect: one per-minute rate in the panel, the table, the summary and the command', async () => {
  const mouse = handMouse({ rateHz: 1000, seconds: 30, jitter: true, gaps: [{ atSeconds: 10, millis: 7 }] });
  // The second connection's records count from an hour later: the server ran on.
  const later = (list) => list.map((m) => (typeof m === 'number' ? m + 3600e9 : { ...m, t: m.t + 3600e9 }));
  const file = captureFile([{ mouse, frames: frames(30) }, { openedAtMillis: 0, mouse: later(mouse), frames: later(frames(30)) }]);
  const { run, analysis } = capturedRun(file, { thresholdsMillis: THRESHOLDS });
  const { figures } = analysis;
  assert.ok(Math.abs(figures.durationSeconds - 60) < 0.05, `${figures.durationSeconds} s`);
  assert.equal(figures.stallsPerMinute[0].count, 2);
  const snapshot = analyze(run.timeline, Infinity);
  assert.equal(snapshot.measuredSeconds, figures.durationSeconds);
  const panel = windowStalls(run.timeline, snapshot, THRESHOLDS);
  assert.equal(panel.thresholds[0].perMinute, figures.stallsPerMinute[0].perMinute);
  const table = comparisonTable([figures]);
  assert.equal(table.rows.find((r) => r.label === 'stalls over 2 ms per minute').cells[0], figures.stallsPerMinute[0].perMinute.toFixed(2));
  const folder = mkdtempSync(path.join(tmpdir(), 'vantrel-stalls-'));
  try {
    writeFileSync(path.join(folder, 'two.vcap'), file);
    const { stdout } = await promisify(execFile)(process.execPath, [reportCommand, '--json', 'two.vcap'], { cwd: folder });
    assert.equal(JSON.parse(stdout).runs[0].figures.stallsPerMinute[0].perMinute, figures.stallsPerMinute[0].perMinute);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('a live run kept after its buffers wrapped: the stalls and the time of the records still held', () => {
  // 8,000/s for 20 s (6.6 MB) into a store of 3 MiB and a ring of 4,096 records: both wrap.
  const gaps = [{ atSeconds: 3, millis: 5 }, { atSeconds: 14, millis: 5 }, { atSeconds: 17, millis: 12 }];
  const file = captureFile([{ openedAtMillis: 1_765_000_000_000, mouse: handMouse({ rateHz: 8000, seconds: 20, jitter: true, subPixel: true, gaps }), frames: frames(20) }]);
  const [segment] = readCapture(file).segments;
  const live = new LiveCapture({ timeline: new Timeline({ mouseCapacity: 4096, frameCapacity: 256 }), store: new CaptureStore(3 << 20) });
  live.take({ type: 'open', openedAtMillis: segment.openedAtMillis }, 0);
  for (let at = 0; at < segment.bytes.length;) {
    let end = at;
    while (end < segment.bytes.length && end - at < 50_000) end += segment.bytes[end] === 4 ? 41 : 9;
    const bytes = new Uint8Array(segment.bytes.subarray(at, end));
    live.take({ type: 'records', messages: 1, columns: decodeColumns(bytes), bytes: bytes.buffer }, 0);
    at = end;
  }
  assert.ok(live.store.droppedRecords > 0 && live.timeline.firstMouse() > 0, 'both wrapped');
  const kept = capturedRun(concat(captureParts(live.store.segments())), { thresholdsMillis: THRESHOLDS });
  const { figures, stalls } = kept.analysis;
  const heldSeconds = (kept.run.timeline.endNanos(0) - kept.run.timeline.earliestNanos(0)) / 1e9;
  assert.ok(heldSeconds > 5 && heldSeconds < 12, `${heldSeconds} s held`);
  assert.equal(figures.durationSeconds, heldSeconds);
  // The gap at 3 s went with the dropped records; the cut itself is no interval.
  assert.deepEqual(stalls.longest.map((s) => s.millis), [12, 5]);
  assert.equal(figures.stallsPerMinute[0].perMinute, (2 * 60) / heldSeconds);
});
