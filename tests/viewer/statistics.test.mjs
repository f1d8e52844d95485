import assert from 'node:assert/strict';
import { test } from 'node:test';

import { envelope } from '../../viewer/analysis/decimation.js';
import { histogram, logCdf, niceStep, percentile, rateHz, summarize } from '../../viewer/analysis/numeric.js';
import { analyze } from '../../viewer/analysis/statistics.js';
import { Timeline } from '../../viewer/storage/timeline.js';

const close = (actual, expected, tolerance, what) =>
  assert.ok(Math.abs(actual - expected) <= tolerance, `${what}: ${actual}, expected ${expected} ± ${tolerance}`);

test('summaries and percentiles of known values', () => {
  const s = summarize(Float64Array.from({ length: 100 }, (_, i) => 100 - i)); // 100..1, unsorted
  assert.equal(s.count, 100);
  assert.equal(s.mean, 50.5);
  assert.equal(s.median, 50.5);
  close(s.p99, 99.01, 1e-9, 'p99');
  close(s.std, Math.sqrt((100 * 100 - 1) / 12), 1e-9, 'std');
  assert.deepEqual([s.min, s.max], [1, 100]);
  assert.equal(percentile(Float64Array.of(7), 0.99), 7);
  assert.ok(Number.isNaN(summarize(new Float64Array(0)).median));
});

test('histogram bins have a round width and hold every value, outliers in the outer bins', () => {
  assert.deepEqual([0.7, 1.5, 3, 7, 12, 0.031].map(niceStep), [1, 2, 5, 10, 20, 0.05]);
  const values = Float64Array.from({ length: 10_000 }, (_, i) => 100 + (i % 50));
  values[0] = 10_000; // one stall far out
  values.sort();
  const h = histogram(values, 25);
  assert.equal(h.width, 2);
  assert.equal(h.counts.reduce((a, b) => a + b), 10_000);
  assert.equal(h.starts[0], 100);
  assert.ok(h.counts.length <= 26, `${h.counts.length} bins`);
});

test('the share at or below each step of a log axis, from 0 below the least value to 1 at the greatest', () => {
  const cdf = logCdf(Float64Array.of(100, 1, 10, 10, 0), 1);
  assert.deepEqual(cdf.x, [0.1, 1, 10, 100]);
  assert.deepEqual(cdf.share, [0, 0.4, 0.8, 1]);
  const fine = logCdf(Float64Array.of(125, 125, 4000), 40);
  assert.equal(fine.share.at(-1), 1);
  fine.x.forEach((x, i) => assert.equal(fine.share[i], x < 125 ? 0 : x < 4000 ? 2 / 3 : 1, `at ${x}`));
  assert.deepEqual(logCdf(new Float64Array(0)), { x: [], share: [] });
});

test('rate over the last second, and over a shorter stream', () => {
  const every125us = Float64Array.from({ length: 24_001 }, (_, i) => i * 125_000); // 3 s at 8 kHz
  assert.equal(rateHz(every125us, every125us.at(-1)), 8000);
  assert.equal(rateHz(every125us.subarray(0, 4001), 500_000_000), 8000);
  assert.ok(Number.isNaN(rateHz(Float64Array.of(5), 5)));
  // A producer that wakes late sends bursts: the rate counts what lies in (end - 1 s, end], no more.
  const bursts = Float64Array.from([0, 0.2, 0.5, 1, 1.5, 1.5, 1.5, 1.9, 2].map((s) => s * 1e9));
  assert.equal(rateHz(bursts, 2e9), 5);
  assert.equal(rateHz(bursts, 2.4e9), 5);
  assert.equal(rateHz(bursts, 2.6e9), 2);
});

test('a frame over 1.5 times the running median is late; earlier frames and near misses are not', () => {
  const timeline = new Timeline({ mouseCapacity: 8, frameCapacity: 64 });
  const intervalsMillis = [30, 50, 16.7, 16.6, 16.7, 16.7, 16.8, 16.7, 25, 16.7, 26, 16.6, 33.4, 16.7];
  for (const ms of intervalsMillis) timeline.addFrame(ms * 1e6);
  // Only the first five intervals form no median yet; 25 ms is under 1.5 x 16.7, 26 and 33.4 are over.
  const late = [...timeline.frameLate.subarray(0, intervalsMillis.length)];
  assert.deepEqual(late, [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0]);
  const frames = analyze(timeline).frames;
  assert.equal(frames.late, 2);
  assert.equal(frames.series.lateMarks.filter((m) => m !== null).length, 2);
  close(frames.refreshHz, 1000 / 16.7, 0.01, 'refresh');
});

test('mouse figures: rate, interval statistics, injected share, buttons, wheel and path', () => {
  const timeline = new Timeline({ mouseCapacity: 1 << 14, frameCapacity: 8 });
  for (let i = 0; i < 12_000; i++) {
    const message = i % 1000 === 500 ? 0x0201 : i % 2500 === 7 ? 0x020a : 0x0200;
    timeline.addMouse({ deltaNanos: i % 2 ? 900_000 : 1_100_000, dx: 1, dy: -1, message, mouseData: 0, flags: i % 4 === 0 ? 1 : 0 });
  }
  const mouse = analyze(timeline).mouse;
  assert.equal(mouse.count, 10_001); // the last 10 s, 1 ms apart on average, both ends included
  close(mouse.rateHz, 1000, 1, 'rate');
  close(mouse.intervalMicros.mean, 1000, 0.2, 'mean interval');
  close(mouse.intervalMicros.std, 100, 0.1, 'interval std');
  assert.equal(mouse.intervalMicros.p99, 1100);
  close(mouse.injectedShare, 0.25, 0.001, 'injected share');
  assert.equal(mouse.buttons, 10);
  assert.equal(mouse.wheelNotches, 4);
  assert.equal(mouse.path.x.at(-1), 10_001);
  assert.equal(mouse.path.y.at(-1), -10_001);
  close(mouse.motion.dxPerSecond.reduce((a, b) => a + b) / mouse.motion.dxPerSecond.length, 1000.1, 0.1, 'dx per second');
});

test('the rings keep the newest records and the figures follow them', () => {
  const timeline = new Timeline({ mouseCapacity: 16, frameCapacity: 8 });
  for (let i = 0; i < 100; i++) timeline.addMouse({ deltaNanos: 1e6 * (i < 90 ? 1 : 2), dx: 0, dy: 0, message: 0x200, mouseData: 0, flags: 0 });
  assert.equal(timeline.firstMouse(), 84);
  const mice = analyze(timeline);
  assert.equal(mice.mouse.count, 16);
  assert.equal(mice.mouse.intervalMicros.max, 2000);
  // Frames far faster than the mouse wrap their ring first: the window starts at the oldest frame
  // held, so both kinds cover the same stretch.
  const fast = new Timeline({ mouseCapacity: 1024, frameCapacity: 8 });
  for (let i = 0; i < 100; i++) {
    fast.addMouse({ deltaNanos: 1e6, dx: 1, dy: 0, message: 0x200, mouseData: 0, flags: 0 });
    for (let f = 0; f < 4; f++) fast.addFrame(0.25e6);
  }
  const both = analyze(fast);
  assert.equal(both.frames.count, 8);
  assert.equal(both.frames.intervalMillis.median, 0.25);
  assert.ok(both.mouse.count <= 3, `${both.mouse.count} mouse records beside 2 ms of frames`);
});

// Every number a plot is handed, by where it comes from in the snapshot.
function plotted(s) {
  const m = s.mouse;
  const f = s.frames;
  const input = f.input;
  return {
    mouseIntervals: [m.intervalSeries.x, m.intervalSeries.low, m.intervalSeries.high],
    mouseHistogram: [m.intervalHistogram.starts, m.intervalHistogram.counts],
    motion: [m.motion.x, m.motion.dxPerSecond, m.motion.dyPerSecond],
    path: [m.path.x, m.path.y],
    frameIntervals: [f.series.x, f.series.intervalMillis, f.series.lateMarks, input.starvedMarks],
    frameHistogram: [f.intervalHistogram.starts, f.intervalHistogram.counts],
    inputAge: [input.ageSeries.x, input.ageSeries.ageMillis],
    ageHistogram: [input.ageHistogram.starts, input.ageHistogram.counts],
    perFrame: [input.eventsPerFrame.counts],
    phase: [input.phase.counts],
  };
}

test('an empty window, one record, or records all at one instant hand the plots no NaN', () => {
  const cases = {
    empty: () => {},
    'one mouse event': (t) => t.addMouse({ deltaNanos: 2e6, dx: 1, dy: 0, message: 0x200, mouseData: 0, flags: 0 }),
    'one frame': (t) => t.addFrame(16e6),
    'one instant': (t) => {
      t.addMouse({ deltaNanos: 5e6, dx: 1, dy: 0, message: 0x200, mouseData: 0, flags: 0 });
      t.addFrame(5e6);
    },
  };
  for (const [name, fill] of Object.entries(cases)) {
    const timeline = new Timeline({ mouseCapacity: 16, frameCapacity: 16 });
    fill(timeline);
    for (const [plot, arrays] of Object.entries(plotted(analyze(timeline)))) {
      for (const array of arrays) assert.ok(array.every((v) => v === null || Number.isFinite(v)), `${name}: ${plot} gets ${JSON.stringify(array)}`);
    }
  }
});

test('events per frame: one frame after a 1 s stall at 8 kHz adds one count to the last bar, not 8,000 bars', () => {
  const timeline = new Timeline({ mouseCapacity: 1 << 15, frameCapacity: 1 << 10 });
  const move = { dx: 1, dy: 0, message: 0x200, mouseData: 0, flags: 0 };
  for (let frame = 0; frame < 300; frame++) {
    // 8 kHz against 125 Hz: 64 events per frame; frame 200 comes after 8,000 of them.
    const events = frame === 200 ? 8000 : 64;
    for (let i = 0; i < events; i++) timeline.addMouse({ ...move, deltaNanos: 125_000 });
    timeline.addFrame(events * 125_000);
  }
  const perFrame = analyze(timeline, Infinity).frames.input.eventsPerFrame;
  assert.ok(perFrame.counts.length <= 200, `${perFrame.counts.length} bars`);
  assert.equal(perFrame.counts[64], 298);
  assert.equal(perFrame.lastFrom, perFrame.counts.length - 1);
  assert.equal(perFrame.counts.at(-1), 1);
  assert.equal(perFrame.counts.reduce((a, b) => a + b), 299);
});

test('an interval envelope ends its line at a break instead of drawing across it, its x always growing', () => {
  const times = Float64Array.of(0, 1e6, 2e6, 3e6, 3.5e6, 4e6, 9e6);
  const values = Float64Array.of(5, 6, NaN, 7, 8, NaN, 9);
  const { x, low, high } = envelope(times, values, 0, 10e6, 0, 10);
  assert.deepEqual(low, [5, 6, null, 7, null, 9]);
  assert.deepEqual(high, [5, 6, null, 8, null, 9]);
  for (let i = 1; i < x.length; i++) assert.ok(x[i] > x[i - 1], `x grows at ${i}: ${x}`);
});
