import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { capturedRun } from '../../viewer/analysis/captured_run.js';
import { lateDelivered } from '../../viewer/analysis/late_delivery.js';
import { analyzeRaw } from '../../viewer/analysis/raw_analysis.js';
import { MOVED, NO_INTERVAL, findStallsIn } from '../../viewer/analysis/stall_analysis.js';
import { windowStalls } from '../../viewer/analysis/stall_search.js';
import { analyze } from '../../viewer/analysis/statistics.js';
import { RAW_MOUSE_TAG } from '../../viewer/decode/records.js';
import { markdownSummary } from '../../viewer/report/comparison_table.js';
import { RawReports } from '../../viewer/storage/raw_reports.js';
import { Timeline } from '../../viewer/storage/timeline.js';
import { captureFile, deliveredAfterHolds, handMouse } from './made_captures.mjs';

const MS = 1e6;
const THRESHOLDS = [2, 4, 10];
const SECONDS = 12;
const reportCommand = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../viewer/report.mjs');
const frames = (seconds) => Array.from({ length: Math.floor((seconds * 1000) / 16) }, (_, k) => (k * 16 + 0.0625) * MS);

// Per rate: a gap (nothing made) at 3 s and holds (made on time, handed over late) at 6 and 9 s,
// in ms, each clear of the thresholds by more than jitter (15 %) moves the device's own interval.
const STALLS = {
  125: { gap: 24, holds: [40, 20] },
  1000: { gap: 7, holds: [15, 6] },
  8000: { gap: 5, holds: [3, 12] },
};
// Hook events are handed over one call at a time, raw reports as a loop reaches them.
const SPACING = { hook: 2000, raw: 300 };

// One device's reports as Raw Input gives them, held as the page holds them.
function rawHeld(events) {
  const raw = new RawReports({ capacity: 1 << 18 });
  const timeline = new Timeline({ mouseCapacity: 16, frameCapacity: 16 });
  let previous = 0;
  for (const e of events) {
    raw.addColumns({
      count: 1, tag: Uint8Array.of(RAW_MOUSE_TAG), deltaNanos: Float64Array.of(e.t - previous), device: Uint16Array.of(1),
      lastX: Int32Array.of(e.dx), lastY: Int32Array.of(e.dy), buttonFlags: Uint16Array.of(0), buttonData: Int16Array.of(0),
    }, 0);
    previous = e.t;
  }
  return analyzeRaw(raw, timeline, { thresholdsMillis: THRESHOLDS }).devices[0];
}

test('holds and gaps at 125 to 8,000 reports a second, hook and raw: the bunch is delivered late and out of the intervals, each stall has its cause', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'vantrel-late-'));
  try {
    for (const rateHz of [125, 1000, 8000]) {
      const { gap, holds } = STALLS[rateHz];
      const period = 1000 / rateHz;
      const made = handMouse({ rateHz, seconds: SECONDS, jitter: true, subPixel: true, gaps: [{ atSeconds: 3, millis: gap }] });
      for (const kind of ['hook', 'raw']) {
        const name = `${rateHz}/s ${kind}`;
        const { events, delayed } = deliveredAfterHolds(made, holds.map((millis, k) => ({ atSeconds: [6, 9][k], millis })), SPACING[kind]);
        // The first report of a bunch ends the stall; the rest of it came too soon: delivered late.
        // So does one made on time right after a bunch that the bunch's last came close behind.
        const shortened = events.filter((e, i) => i > 0 && e.t === made[i].t && events[i - 1].t > made[i - 1].t && e.t - events[i - 1].t < (period * MS) / 4).length;
        const late = delayed - holds.length + shortened;
        assert.ok(late >= holds.length, `${name}: ${late} late`);
        const heldBack = THRESHOLDS.map((t) => holds.filter((h) => h - period > t).length);
        const notReceived = THRESHOLDS.map((t) => (gap - period > t ? 1 : 0));
        if (kind === 'raw') {
          const d = rawHeld(events);
          assert.equal(d.reportsDeliveredLate, late, name);
          assert.deepEqual(d.stalls.thresholds.map((t) => t.byCause), THRESHOLDS.map((_, i) => ({ heldBack: heldBack[i], notReceived: notReceived[i] })), name);
          // Out of the intervals: none of the bunch's in the histogram, the shortest near its own.
          assert.equal(d.histogram.counts.reduce((a, b) => a + b), events.length - 1 - late, name);
          assert.deepEqual(d.stalls.longest.map((s) => s.cause).sort(), ['heldBack', 'heldBack', 'notReceived'], name);
          continue;
        }
        const bytes = captureFile([{ openedAtMillis: 1_765_000_000_000, mouse: events, frames: frames(SECONDS) }]);
        const { run, analysis } = capturedRun(bytes, { thresholdsMillis: THRESHOLDS });
        const { figures, stalls } = analysis;
        assert.equal(figures.reportsDeliveredLate, late, name);
        assert.equal(figures.mouseIntervals, events.length - 1 - late, name);
        assert.deepEqual(figures.stallsPerMinute.map((s) => s.byCause), THRESHOLDS.map((_, i) => ({ heldBack: heldBack[i], notReceived: notReceived[i] })), name);
        assert.deepEqual(figures.stallsPerMinute.map((s) => s.count), THRESHOLDS.map((_, i) => heldBack[i] + notReceived[i]), name);
        // The gap is the one stall not received; every hold's is held back.
        assert.deepEqual(stalls.longest.map((s) => s.cause).sort(), ['heldBack', 'heldBack', 'notReceived'], name);
        // The page's tiles and panel: the same count, the shortest interval jitter's, the same causes.
        const snapshot = analyze(run.timeline, Infinity);
        assert.equal(snapshot.mouse.deliveredLate, late, name);
        assert.equal(snapshot.mouse.intervalMicros.count, figures.mouseIntervals, name);
        assert.ok(snapshot.mouse.intervalMicros.min > 0.25 * period * 1e3, `${name}: shortest ${snapshot.mouse.intervalMicros.min} µs`);
        assert.deepEqual(windowStalls(run.timeline, snapshot, THRESHOLDS).thresholds, stalls.thresholds, name);
        writeFileSync(path.join(folder, `${rateHz}.vcap`), bytes);
      }
    }
    // The command gives the comparison's figures, causes and all, and its table the rows per cause.
    const names = ['125.vcap', '1000.vcap', '8000.vcap'];
    const { stdout } = await promisify(execFile)(process.execPath, [reportCommand, '--json', ...names], { cwd: folder });
    const json = JSON.parse(stdout);
    for (const [k, name] of names.entries()) {
      const { figures } = capturedRun(readFileSync(path.join(folder, name)), { thresholdsMillis: [...THRESHOLDS, 20] }).analysis;
      assert.deepEqual(json.runs[k].figures, JSON.parse(JSON.stringify(figures)), name);
      assert.ok(json.runs[k].figures.stallsPerMinute.every((s) => s.byCause.heldBack + s.byCause.notReceived === s.count), name);
    }
    const markdown = (await promisify(execFile)(process.execPath, [reportCommand, ...names], { cwd: folder })).stdout;
    const runs = names.map((name, k) => ({ name, figures: json.runs[k].figures }));
    assert.match(markdownSummary(runs), /\n\| stalls over 10 ms held back in the computer per minute \| [0-9.]+ \| /);
    // One gap in 12 s at every rate: equal, so none in bold.
    assert.match(markdown, /\n\| stalls over 2 ms not received per minute \| 5\.00 \| 5\.00 \| 5\.00 \|\n/);
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test('the rule alone: jitter, a late single report and a slow start are on time; a bunch after a long interval is late up to the first interval near its own', () => {
  const ms = (list) => Float64Array.from(list, (v) => v * MS);
  const steady = Array(40).fill(1);
  const cases = [
    // Jitter of 15 % either side, and one report 0.7 of a period late: never a bunch.
    { name: 'jitter and one late report', intervals: [NaN, ...steady, 1.15, 0.85, 1.7, 0.3, ...steady], late: 0 },
    // Too few intervals to know its own: nothing judged.
    { name: 'a connection\'s first reports', intervals: [NaN, 5, 0.001, 0.001, 1, 1], late: 0 },
    // A 5 ms hold: four near-zero intervals, then one back at its own ends the run.
    { name: 'a bunch', intervals: [NaN, ...steady, 5, 0.002, 0.002, 0.002, 0.002, 1, 0.002, ...steady], late: 4 },
    // The hand at rest, then reports at once: still a hold, however long.
    { name: 'a bunch after a hand at rest', intervals: [NaN, ...steady, 400, 0.002, 0.002, ...steady], late: 2 },
    // A new connection between: the bunch after it is judged afresh, with no own interval yet.
    { name: 'across a new connection', intervals: [NaN, ...steady, NaN, 5, 0.002, 0.002, ...steady], late: 0 },
  ];
  for (const c of cases) assert.equal(lateDelivered(ms(c.intervals)).count, c.late, c.name);
  // Which ones: the four after the long interval, not the short one after the run ended.
  const { late } = lateDelivered(ms([NaN, ...steady, 5, 0.002, 0.002, 0.002, 0.002, 1, 0.002]));
  assert.deepEqual([...late.slice(41)].map((v, i) => (v ? i + 41 : -1)).filter((i) => i >= 0), [42, 43, 44, 45]);
});

test('a note of the computer standing still marks the stalls it overlaps, whatever their cause', () => {
  // 1,000/s moving for 2 s: a 6 ms hold at 0.5 s (a bunch after it), a 6 ms gap at 1.5 s.
  const times = [];
  for (let t = 0; t <= 2000 * MS; t += MS) {
    if (t > 500 * MS && t < 506 * MS) continue;
    if (t === 506 * MS) for (let k = 0; k < 6; k++) times.push(506 * MS + k * 1000);
    if (t > 1500 * MS && t < 1506 * MS) continue;
    if (t !== 506 * MS) times.push(t);
  }
  const n = times.length;
  const flags = new Uint8Array(n).fill(MOVED);
  flags[0] |= NO_INTERVAL;
  const { late } = lateDelivered(Float64Array.from(times, (t, i) => (i ? t - times[i - 1] : NaN)));
  const judge = (stoodStill) => findStallsIn(Float64Array.from(times), flags, { thresholdsMillis: [2], late, stoodStill });
  const quiet = judge([]);
  assert.deepEqual(quiet.thresholds[0].byCause, { heldBack: 1, notReceived: 1 });
  assert.equal(quiet.deliveredLate, 5);
  assert.deepEqual(quiet.longest.map((s) => [s.cause, s.stoodStill]), [['heldBack', false], ['notReceived', false]]);
  // Still from 502 to 505 ms: over the hold; one ending as the gap began touches neither.
  const still = judge([{ atNanos: 502 * MS, millis: 3 }, { atNanos: 1490 * MS, millis: 10 }]);
  assert.deepEqual(still.longest.map((s) => [s.cause, s.stoodStill]), [['heldBack', true], ['notReceived', false]]);
  assert.equal(still.thresholds[0].stoodStill, 1);
  const inGap = judge([{ atNanos: 1503 * MS, millis: 1 }]);
  assert.deepEqual(inGap.longest.map((s) => [s.cause, s.stoodStill]), [['heldBack', false], ['notReceived', true]]);
});
