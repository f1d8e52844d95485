import assert from 'node:assert/strict';
import { test } from 'node:test';

import { analyze } from '../../viewer/analysis/statistics.js';
import { Timeline } from '../../viewer/storage/timeline.js';

const MS = 1e6;

// The records a program would send for mouse events and frames at these times (ns since its
// start), in time order (a mouse event first when both share an instant).
function stream(mouseTimes, frameTimes) {
  const events = [
    ...mouseTimes.map((t) => ({ t, mouse: true })),
    ...frameTimes.map((t) => ({ t, mouse: false })),
  ].sort((a, b) => a.t - b.t || (a.mouse ? -1 : 1));
  const timeline = new Timeline({ mouseCapacity: 1 << 14, frameCapacity: 1 << 10 });
  let lastMouse = 0;
  let lastFrame = 0;
  for (const { t, mouse } of events) {
    if (mouse) {
      timeline.add({ tag: 4, deltaNanos: Math.round(t - lastMouse), dx: 1, dy: 0, message: 0x200, mouseData: 0, flags: 0 });
      lastMouse = t;
    } else {
      timeline.add({ tag: 0, deltaNanos: Math.round(t - lastFrame) });
      lastFrame = t;
    }
  }
  return timeline;
}

const range = (n, f) => Array.from({ length: n }, (_, i) => f(i));
const frames16ms = range(200, (k) => (k + 1) * 16 * MS);
const close = (actual, expected, tolerance, what) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected} ± ${tolerance}`);

test('mouse at exactly 8 events per frame, in phase: 8 every frame, one age, eight phase peaks', () => {
  const mice = frames16ms.slice(0, -1).flatMap((f) => range(8, (j) => f + (j + 0.5) * 2 * MS));
  const { frames, clock } = analyze(stream(mice, frames16ms));
  const input = frames.input;
  // Every frame after the first (whose count would include what came before the capture): 8.
  assert.deepEqual(input.eventsPerFrame.counts, [0, 0, 0, 0, 0, 0, 0, 0, 199]);
  close(input.eventsPerFrame.expected, 8, 0.05, 'expected per frame');
  // The newest input is always 1 ms old: the last of the eight lands 1 ms before the frame.
  assert.equal(input.ageMillis.median, 1);
  assert.equal(input.ageMillis.p99, 1);
  assert.equal(input.movingFrames, 199);
  assert.equal(input.starved, 0);
  assert.equal(clock.offsetUncertaintyMicros, 1000);
  assert.deepEqual(input.phase.counts.map((c) => (c > 0 ? 1 : 0)), [0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0]);
  assert.equal(input.phase.shape, 'peaked');
});

test('a mouse polled against the refresh: beating rates cluster in phase, unrelated ones spread flat', () => {
  // 16.001 ms against 16 ms: the phase creeps by 1/16,000 of an interval per frame.
  const frames400 = range(400, (k) => (k + 1) * 16 * MS);
  const beatingResult = analyze(stream(range(400, (k) => 5 * MS + k * 16.001 * MS), frames400));
  const beating = beatingResult.frames.input;
  assert.equal(beating.phase.shape, 'peaked');
  const occupied = beating.phase.counts.filter((c) => c > 0).length;
  assert.ok(occupied <= 2, `${occupied} phase bins hold events`);
  // The input age shrinks by 1 µs a frame from 11 ms. With one event a frame the order of the
  // records pins the two clocks only loosely: the ages shown may be off by as much as the
  // uncertainty the page states, but by the same amount for every frame.
  const ages = beating.ageSeries.ageMillis.filter((a) => a !== null);
  assert.equal(ages.length, 400);
  const uncertaintyMillis = beatingResult.clock.offsetUncertaintyMicros / 1e3;
  close(ages[0], 11, uncertaintyMillis, 'first age');
  ages.forEach((age, k) => close(age - ages[0], -0.001 * k, 1e-6, `age at frame ${k}`));
  close(beating.eventsPerFrame.mean, 1, 0.01, 'events per frame');

  // Every √2 ms against every 16 ms: no common rhythm.
  const unrelated = analyze(stream(range(2300, (k) => 0.3 * MS + k * Math.SQRT2 * MS), frames16ms)).frames.input;
  assert.equal(unrelated.phase.shape, 'flat');
  assert.equal(unrelated.starved, 0);
});

test('a mouse that stops: the frame after its last event has no new input while it still counts as moving', () => {
  const mice = range(1600, (k) => (k + 0.5) * MS); // 1 kHz until 1.6 s, then nothing
  const { frames } = analyze(stream(mice, frames16ms));
  const input = frames.input;
  // Frames 1 to 100 follow input 0.5 ms old; frame 101 comes 16.5 ms after the last event, under
  // two frame intervals: moving, and starved. Frame 102 is 32.5 ms after it: no longer moving.
  assert.equal(input.movingFrames, 101);
  assert.equal(input.starved, 1);
  assert.equal(input.starvedMarks.findIndex((m) => m !== null), 100);
  assert.equal(input.starvedMarks[100], 16);
  assert.equal(input.ageMillis.median, 0.5);
  assert.equal(input.ageMillis.max, 16.5);
  assert.deepEqual([input.eventsPerFrame.counts[0], input.eventsPerFrame.counts[16]], [100, 99]);
  assert.equal(input.ageSeries.ageMillis[101], null);
});

test('a delta of 0 from a clock that went backwards keeps the order and is counted', () => {
  const timeline = new Timeline({ mouseCapacity: 64, frameCapacity: 64 });
  const mouse = (deltaNanos) => timeline.add({ tag: 4, deltaNanos, dx: 1, dy: 0, message: 0x200, mouseData: 0, flags: 0 });
  for (let k = 0; k < 20; k++) {
    timeline.add({ tag: 0, deltaNanos: k === 10 ? 0 : 16 * MS });
    mouse(k === 5 ? 0 : 4 * MS);
    mouse(4 * MS);
  }
  const result = analyze(timeline);
  assert.deepEqual([result.clock.mouseZeroDeltas, result.clock.frameZeroDeltas], [1, 1]);
  assert.equal(result.mouse.count, 40);
  assert.equal(result.mouse.intervalMicros.min, 0);
  assert.equal(result.frames.count, 20);
  assert.equal(result.frames.intervalMillis.min, 0);
  assert.equal(result.frames.input.eventsPerFrame.counts[2], 19); // every frame after the first: two new events
});
