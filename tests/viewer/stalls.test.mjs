import assert from 'node:assert/strict';
import { test } from 'node:test';

import { readCapture } from '../../viewer/capture.js';
import { runAnalysis } from '../../viewer/comparison.js';
import { runFromCapture } from '../../viewer/run.js';
import { captureFile, mouseWithGaps } from './made_captures.mjs';

const MS = 1e6;
// Frames every `periodMillis` up to `endMillis`, 62.5 µs after a mouse event's instant: the mouse
// events on either side pin the offset between the two clocks at exactly 0.
const frames = (endMillis, periodMillis) => Array.from({ length: Math.floor(endMillis / periodMillis) }, (_, k) => (k * periodMillis + 0.0625) * MS);
const analysis = (segments, thresholdsMillis) => runAnalysis(runFromCapture(readCapture(captureFile(segments))), thresholdsMillis);

// An 8 kHz mouse from 0 to 60 s with gaps of exactly 3, 5 and 12 ms starting at 2, 5 and 9 s,
// and the hand at rest for 2 s from 20 s.
const stallRun = () => mouseWithGaps(60_000 * MS, 0.125 * MS, [
  { atNanos: 2000 * MS, gapNanos: 3 * MS },
  { atNanos: 5000 * MS, gapNanos: 5 * MS },
  { atNanos: 9000 * MS, gapNanos: 12 * MS },
  { atNanos: 20_000 * MS, gapNanos: 2000 * MS },
]);

test('stalls of 3, 5 and 12 ms: counts per threshold, the list, the longest; a 2 s rest is none', () => {
  const { figures, stalls } = analysis([{ mouse: stallRun(), frames: frames(60_000, 16) }], [2, 4, 10, 6]);
  assert.equal(figures.durationSeconds, 60);
  assert.deepEqual(figures.stallsPerMinute.map(({ millis, count, perMinute }) => [millis, count, perMinute]), [[2, 3, 3], [4, 2, 2], [10, 1, 1], [6, 1, 1]]);
  assert.deepEqual(stalls.longest.map((s) => [s.millis, s.startSeconds]), [[12, 9], [5, 5], [3, 2]]);
  assert.equal(figures.longestMovingMillis, 12);
  assert.equal(stalls.longestMovingSeconds, 9);
  assert.equal(figures.mouseIntervalMicros.longest, 2_000_000); // the rest is still an interval
  assert.deepEqual(stalls.series, { x: stalls.longest.map((s) => s.startSeconds).reverse(), millis: [3, 5, 12] });
});

test('gaps that are not stalls: at rest, between events without motion, amid sparse slow motion', () => {
  const at = (t, extra = {}) => ({ t: t * MS, ...extra });
  const steady = (from, to, step = 0.125) => Array.from({ length: Math.round((to - from) / step) + 1 }, (_, i) => from + i * step);
  const cases = [
    // A 300 ms gap with motion on both sides: the hand paused.
    { name: 'rest', mouse: [...steady(1, 100), ...steady(400, 500)].map((t) => at(t)) },
    // A 5 ms gap whose ends carry no motion (a button press, then a move of 0).
    { name: 'no motion', mouse: [...steady(1, 100).map((t) => at(t)), at(105, { message: 0x0201, dx: 0 }), ...steady(105.125, 200).map((t) => at(t))] },
    // Slow motion: a report every 3 ms, so neither side reports at the polling rate.
    { name: 'slow', mouse: steady(1, 300, 3).map((t) => at(t)) },
  ];
  for (const { name, mouse } of cases) {
    const { figures, stalls } = analysis([{ mouse, frames: frames(600, 16) }]);
    assert.deepEqual(figures.stallsPerMinute.map((s) => s.count), [0, 0, 0], name);
    assert.deepEqual(stalls.longest, [], name);
  }
});

test('a second segment: the interval across the break is no stall and no interval at all', () => {
  const mouse = mouseWithGaps(1000 * MS, 0.125 * MS);
  // The second connection's first records count from an hour before: the server ran on.
  const later = (times) => times.map((t) => t + 3600e9);
  const { figures, stalls } = analysis([{ mouse, frames: frames(1000, 16) }, { mouse: later(mouse), frames: later(frames(1000, 16)) }]);
  assert.equal(figures.mouseIntervalMicros.longest, 125);
  assert.deepEqual(figures.stallsPerMinute.map((s) => s.count), [0, 0, 0]);
  assert.equal(figures.durationSeconds, 2); // each segment's 1 s, not the break between them
  assert.equal(figures.missedRefreshes.refreshes, 0);
  assert.equal(stalls.moving, 2 * (8000 - 2)); // each segment's 8,000 intervals but its first and last
});
