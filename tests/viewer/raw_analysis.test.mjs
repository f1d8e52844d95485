import assert from 'node:assert/strict';
import { test } from 'node:test';

import { analyzeRaw } from '../../viewer/analysis/raw_analysis.js';
import { RawReports } from '../../viewer/storage/raw_reports.js';
import { MOUSE_TAG, RAW_MOUSE_TAG } from '../../viewer/decode/records.js';
import { Timeline } from '../../viewer/storage/timeline.js';

// vantrel-synth's made-up devices (src/synth/raw_devices.hpp): device k reports 1000 * k times a
// second, report n due at n periods plus 0, +3, -2, +5, -4, +1 or -3 % of the period in turn, each
// k counts right and 1 down (odd n) or up (even n). `extra(k, n)` may change a report.
function synthReports(devices, seconds, extra = () => ({})) {
  const reports = [];
  for (let k = 1; k <= devices; k++) {
    const period = 1e9 / (1000 * k);
    const jitter = [0, 3, -2, 5, -4, 1, -3];
    for (let n = 1; n <= 1000 * k * seconds; n++) {
      reports.push({ due: n * period + (period * jitter[n % 7]) / 100, device: k, lastX: k, lastY: n % 2 ? 1 : -1, ...extra(k, n) });
    }
  }
  return reports.sort((a, b) => a.due - b.due);
}

// The stream as the program sends it: each raw report's delta from the previous raw report; a hook
// MouseRecord of `pixelsPerReport` pixels right after every report of device 1.
function held(reports, pixelsPerReport = 0) {
  const raw = new RawReports({ capacity: 1 << 16 });
  const timeline = new Timeline({ mouseCapacity: 1 << 16, frameCapacity: 16 });
  let previous = 0;
  for (const r of reports) {
    const columns = {
      count: 1, tag: Uint8Array.of(RAW_MOUSE_TAG), deltaNanos: Float64Array.of(r.due - previous),
      device: Uint16Array.of(r.device), lastX: Int32Array.of(r.lastX), lastY: Int32Array.of(r.lastY),
      buttonFlags: Uint16Array.of(0), buttonData: Int16Array.of(0),
    };
    previous = r.due;
    raw.addColumns(columns, timeline.mouseCount);
    if (pixelsPerReport && r.device === 1) timeline.addMouseFields(1e6, pixelsPerReport, 0, 0x200, 0, 0);
  }
  return { raw, timeline };
}

test('each device: its rate, intervals and counts exactly as its schedule makes them', () => {
  const { raw, timeline } = held(synthReports(2, 7), 0.5);
  const { devices } = analyzeRaw(raw, timeline);
  assert.deepEqual(devices.map((d) => d.number), [1, 2]);
  for (const d of devices) {
    const rate = 1000 * d.number;
    assert.equal(d.reports, 7 * rate);
    // The jitter sums to nothing over each cycle: the mean interval is the period, but for the first
    // report's 3 % (1000.004 reports/s for device 1).
    assert.ok(Math.abs(d.rateHz - rate) < 0.01, `${d.rateHz} reports/s`);
    // Intervals of 103, 95, 107, 91, 105, 96 and 103 % of the period in turn.
    assert.ok(Math.abs(d.intervalMicros.median - 1.03e6 / rate) < 1e-6, `median ${d.intervalMicros.median}`);
    assert.ok(Math.abs(d.intervalMicros.longest - 1.07e6 / rate) < 1e-6, `longest ${d.intervalMicros.longest}`);
    assert.deepEqual([d.counts.x, d.counts.y], [d.number * d.reports, 0]);
    assert.deepEqual(d.stalls.thresholds.map((t) => t.count), [0, 0, 0]);
    assert.equal(d.path.x.at(-1), d.counts.x);
  }
  // Device 1 moves 1 count in x and 1 in y per report, 0.5 px a report: about 2.83 counts a pixel.
  assert.ok(Math.abs(devices[0].countsPerPixel - Math.SQRT2 / 0.5) < 1e-3, `${devices[0].countsPerPixel} counts per pixel`);
});

test('stalls by the pointer\'s rule, judged from each device\'s own reports', () => {
  // Device 1 misses reports while moving (a 5 ms and a 12 ms gap), then rests for 300 ms (no stall)
  // and reports without motion for 200 ms around a 3 ms gap (not moving: no stall).
  const gaps = new Map([[1000, 5e6], [2000, 12e6], [3000, 300e6], [4000, 3e6]]);
  let shift = 0;
  const reports = synthReports(1, 5, (k, n) => {
    shift += (gaps.get(n) ?? 1e6) - 1e6;
    const still = n >= 3900 && n <= 4100;
    return { due: n * 1e6 + shift, lastX: still ? 0 : 1, lastY: still ? 0 : 1 };
  });
  const { raw, timeline } = held(reports);
  const [d] = analyzeRaw(raw, timeline).devices;
  assert.deepEqual(d.stalls.thresholds.map((t) => [t.millis, t.count]), [[2, 2], [4, 1], [10, 1]]);
  assert.equal(d.stalls.longestMovingMillis, 12);
  assert.ok(Number.isNaN(d.countsPerPixel), 'no hook motion: no counts per pixel');
});
