// The mouse figures over a span of a Timeline: rate, intervals, motion, path, presses and wheel.
// Pure: no DOM, no clock, nothing kept between calls.

import { envelope, SERIES_BUCKETS } from './decimation.js';
import { lateDelivered } from './late_delivery.js';
import { histogram, rateHz, summarize } from './numeric.js';
import { MOUSE_BUTTON_DOWN, MOUSE_INJECTED_BIT, MOUSE_KIND_BITS, MOUSE_WHEEL } from '../storage/timeline.js';

const NANOS_PER_SECOND = 1e9;
const PATH_POINTS = 3000;
export const MARKS_LISTED = 1000; // the latest clicks and wheel notches marked on the path, each
const LATE_CONTEXT = 1024; // records before the window that reports delivered late are judged from

// Per mouse record from `first` on, 1 where it was delivered late (late_delivery.js), judged
// from up to LATE_CONTEXT held records before it, so that the window's first ones know their own.
function lateFrom(timeline, first) {
  const from = Math.max(timeline.firstMouse(), first - LATE_CONTEXT);
  const intervals = new Float64Array(timeline.mouseCount - from);
  for (let i = from; i < timeline.mouseCount; i++) intervals[i - from] = timeline.mouseIntervalNanos(i);
  return lateDelivered(intervals).late.subarray(first - from);
}

// The mouse records from `startNanos` on, their times on the frame clock.
function mouseWindow(timeline, offsetNanos, startNanos) {
  const first = timeline.firstMouseAtOrAfter(startNanos, offsetNanos);
  const times = new Float64Array(timeline.mouseCount - first);
  for (let i = first; i < timeline.mouseCount; i++) times[i - first] = timeline.mouseNanos[timeline.mouseSlot(i)] + offsetNanos;
  return { first, times };
}

// The intervals (µs) ending in [startNanos, endNanos], decimated for the interval plot.
export function intervalEnvelope(timeline, offsetNanos, startNanos, endNanos, originNanos) {
  const first = timeline.firstMouseAtOrAfter(startNanos, offsetNanos);
  const last = timeline.firstMouseAtOrAfter(endNanos, offsetNanos);
  const times = new Float64Array(Math.max(0, last - first));
  const values = new Float64Array(times.length);
  for (let i = first; i < last; i++) {
    times[i - first] = timeline.mouseNanos[timeline.mouseSlot(i)] + offsetNanos;
    values[i - first] = timeline.mouseIntervalNanos(i) / 1e3;
  }
  return envelope(times, values, startNanos, endNanos, originNanos);
}

// Intervals of reports delivered late are left out of the interval figures and the plot, and
// counted (deliveredLate).
export function analyzeMouse(timeline, offsetNanos, startNanos, endNanos, originNanos) {
  const { first, times } = mouseWindow(timeline, offsetNanos, startNanos);
  const late = lateFrom(timeline, first);
  let deliveredLate = 0;
  const n = times.length;
  const intervalsMicros = new Float64Array(n);
  const intervalValues = new Float64Array(n);
  let intervals = 0;
  let injected = 0;
  let x = 0;
  let y = 0;
  // Points by absolute record number, with a stride that is a power of two: the same records make
  // the path from one redraw to the next, so it does not shift as the window slides.
  const stride = 2 ** Math.max(0, Math.ceil(Math.log2(n / PATH_POINTS)));
  const path = { x: [], y: [] };
  const clicks = { x: [], y: [] };
  const wheel = { x: [], y: [] };
  let buttons = 0;
  let wheelNotches = 0;
  const motionBuckets = SERIES_BUCKETS / 2;
  const motionSpan = (endNanos - startNanos) / motionBuckets;
  const hasMotionSpan = motionSpan > 0 && Number.isFinite(motionSpan);
  // Columns counted from the origin, as the interval plot's (decimation.js): they keep their place
  // as the window slides. A speed is per column, so only those wholly in the window are shown.
  const firstColumn = hasMotionSpan && Number.isFinite(originNanos) ? Math.floor((startNanos - originNanos) / motionSpan) : 0;
  const dxSums = new Float64Array(motionBuckets + 1);
  const dySums = new Float64Array(motionBuckets + 1);
  for (let i = 0; i < n; i++) {
    const slot = timeline.mouseSlot(first + i);
    const interval = late[i] ? NaN : timeline.mouseIntervalNanos(first + i);
    deliveredLate += late[i];
    intervalValues[i] = interval / 1e3;
    if (!Number.isNaN(interval)) intervalsMicros[intervals++] = interval / 1e3;
    const kind = timeline.mouseKind[slot];
    if (kind & MOUSE_INJECTED_BIT) injected++;
    const dx = timeline.mouseDx[slot];
    const dy = timeline.mouseDy[slot];
    x += dx;
    y += dy;
    if (hasMotionSpan) {
      const bucket = Math.min(motionBuckets, Math.max(0, Math.floor((times[i] - originNanos) / motionSpan) - firstColumn));
      dxSums[bucket] += dx;
      dySums[bucket] += dy;
    }
    if ((first + i) % stride === 0 || i === n - 1) {
      path.x.push(x);
      path.y.push(y);
    }
    if ((kind & MOUSE_KIND_BITS) === MOUSE_WHEEL) {
      wheelNotches++;
      wheel.x.push(x);
      wheel.y.push(y);
    } else if ((kind & MOUSE_KIND_BITS) === MOUSE_BUTTON_DOWN) {
      buttons++;
      clicks.x.push(x);
      clicks.y.push(y);
    }
  }
  const motion = { x: [], dxPerSecond: [], dyPerSecond: [] };
  if (hasMotionSpan && Number.isFinite(originNanos)) {
    for (let b = 0; b <= motionBuckets; b++) {
      const columnStart = originNanos + (firstColumn + b) * motionSpan;
      if (columnStart < startNanos - 1 || columnStart + motionSpan > endNanos + 1) continue;
      motion.x.push(((firstColumn + b + 0.5) * motionSpan) / NANOS_PER_SECOND);
      motion.dxPerSecond.push((dxSums[b] * NANOS_PER_SECOND) / motionSpan);
      motion.dyPerSecond.push((dySums[b] * NANOS_PER_SECOND) / motionSpan);
    }
  }
  for (const marks of [clicks, wheel]) {
    marks.x = marks.x.slice(-MARKS_LISTED);
    marks.y = marks.y.slice(-MARKS_LISTED);
  }
  const intervalSeries = envelope(times, intervalValues, startNanos, endNanos, originNanos);
  const intervalList = intervalsMicros.subarray(0, intervals);
  const summary = summarize(intervalList);
  return {
    count: n,
    total: timeline.mouseCount,
    // Where the window's mouse records begin: the rate is over the last second only once they span it.
    firstSeconds: n > 0 ? (times[0] - originNanos) / NANOS_PER_SECOND : NaN,
    rateHz: rateHz(times, endNanos),
    // Over the whole window: what is set against the window's mean frame interval.
    meanRateHz: n > 1 && times[n - 1] > times[0] ? ((n - 1) * NANOS_PER_SECOND) / (times[n - 1] - times[0]) : NaN,
    injectedShare: n > 0 ? injected / n : NaN,
    buttons,
    wheelNotches,
    intervalMicros: summary,
    deliveredLate,
    intervalHistogram: histogram(intervalList, 60, 1),
    intervalSeries,
    motion,
    path,
    clicks,
    wheel,
  };
}
