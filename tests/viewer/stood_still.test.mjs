import assert from 'node:assert/strict';
import { test } from 'node:test';

import { captureParts, readCapture } from '../../viewer/decode/capture.js';
import { capturedRun } from '../../viewer/analysis/captured_run.js';
import { withThresholds } from '../../viewer/analysis/comparison.js';
import { captureFile, handMouse } from './made_captures.mjs';

const MS = 1e6;
const THRESHOLDS = [2, 4, 10, 20];
// The program started a quarter of a second before its first records: the first deltas count from
// its start, so the notes' stream times are the records' times from there.
const START = 250 * MS;
const concat = (parts) => Buffer.concat(parts.map((p) => Buffer.from(p.buffer, p.byteOffset, p.byteLength)));

// A 1,000/s mouse moving slowly, with gaps of 6 ms at 2 s and 15 ms at 4 s after its first report,
// recorded from the program's start with the notes `stoodStill` ({atStreamNanos, millis}).
function recorded(stoodStill) {
  const mouse = handMouse({ rateHz: 1000, seconds: 6, jitter: true, subPixel: true, gaps: [{ atSeconds: 2, millis: 6 }, { atSeconds: 4, millis: 15 }] });
  const frames = Array.from({ length: 370 }, (_, k) => START + k * 16_666_667 + 0.5 * MS);
  const file = captureFile([{ openedAtMillis: 1_765_000_000_000, mouse: mouse.map((e) => ({ ...e, t: e.t + START })), frames }]);
  const [segment] = readCapture(file).segments;
  const notes = stoodStill.map((n) => ({ atUnixMillis: 1_765_000_000_000 + Math.round(n.atStreamNanos / MS), ...n }));
  return concat(captureParts([{ openedAtMillis: segment.openedAtMillis, parts: [segment.bytes] }], [], notes));
}

test('a capture\'s notes of the computer standing still mark the stalls they overlap, and only those', () => {
  const gap = (seconds) => START + seconds * 1e9; // about where the gap after `seconds` begins
  const cases = [
    { name: 'none', notes: [], marked: [false, false], counts: [0, 0, 0, 0] },
    { name: 'over the 15 ms gap', notes: [{ atStreamNanos: gap(4) + 3 * MS, millis: 8 }], marked: [true, false], counts: [1, 1, 1, 0] },
    { name: 'over both', notes: [{ atStreamNanos: gap(2) + 0.5 * MS, millis: 4.2 }, { atStreamNanos: gap(4) - 2 * MS, millis: 30 }], marked: [true, true], counts: [2, 2, 1, 0] },
    { name: 'where no stall is', notes: [{ atStreamNanos: gap(3), millis: 4.5 }], marked: [false, false], counts: [0, 0, 0, 0] },
    { name: 'before the first record and after the last', notes: [{ atStreamNanos: 100 * MS, millis: 20 }, { atStreamNanos: gap(7), millis: 20 }], marked: [false, false], counts: [0, 0, 0, 0] },
  ];
  for (const { name, notes, marked, counts } of cases) {
    const { run, analysis } = capturedRun(recorded(notes), { thresholdsMillis: THRESHOLDS });
    const { stalls } = analysis;
    assert.deepEqual(stalls.longest.map((s) => [Math.round(s.millis), s.stoodStill]), [[15, marked[0]], [6, marked[1]]], name);
    assert.deepEqual(stalls.thresholds.map((t) => t.stoodStill), counts, name);
    assert.deepEqual(stalls.thresholds.map((t) => t.byCause.notReceived), [2, 2, 1, 0], `${name}: the cause stays the records'`);
    // Other thresholds, counted again from what was kept, and judged again under their floor.
    for (const thresholdsMillis of [[4, 10], [1, 10]]) {
      const again = withThresholds(run, analysis, thresholdsMillis).stalls;
      assert.deepEqual(again.thresholds.map((t) => t.stoodStill), thresholdsMillis.map((t) => counts[THRESHOLDS.indexOf(t)] ?? counts[0]), `${name} over ${thresholdsMillis}`);
    }
  }
});
