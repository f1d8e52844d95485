// The frame figures over a span of a Timeline: intervals, refresh rate, late frames and missed
// refreshes. Pure.

import { histogram, summarize } from './numeric.js';

const NANOS_PER_SECOND = 1e9;
export const SERIES_FRAMES = 3000;

// How many refreshes a frame interval spans beyond the one it should: 0 on time, 1 when one
// refresh was missed. An interval is rounded to whole refreshes of the median interval, so the
// jitter of a frame paced by vertical sync does not count.
export function missedRefreshes(intervalNanos, medianNanos) {
  if (!(medianNanos > 0) || !(intervalNanos > 0)) return 0;
  return Math.max(0, Math.round(intervalNanos / medianNanos) - 1);
}

// Frames that missed one, two, and three or more refreshes, and all the refreshes missed, over
// the frames from index `first` up to (not including) `end`.
export function missedRefreshCounts(timeline, first, end, medianNanos) {
  const frames = [0, 0, 0];
  let refreshes = 0;
  for (let i = first; i < end; i++) {
    const missed = missedRefreshes(timeline.frameIntervalNanos[timeline.frameSlot(i)], medianNanos);
    if (missed === 0) continue;
    frames[Math.min(3, missed) - 1]++;
    refreshes += missed;
  }
  return { one: frames[0], two: frames[1], threeOrMore: frames[2], refreshes };
}

// The frames from `startNanos` on: their figures and the series for the interval plot (with x in
// seconds from `originNanos`). `first` and `n` say which frames, for the input analysis.
export function analyzeFrames(timeline, startNanos, originNanos) {
  const first = timeline.firstFrameAtOrAfter(startNanos);
  const n = timeline.frameCount - first;
  const x = new Array(n);
  const intervalMillis = new Array(n);
  const lateMarks = new Array(n);
  const values = new Float64Array(n);
  let intervals = 0;
  let late = 0;
  for (let i = 0; i < n; i++) {
    const slot = timeline.frameSlot(first + i);
    x[i] = (timeline.frameNanos[slot] - originNanos) / NANOS_PER_SECOND;
    const interval = timeline.frameIntervalNanos[slot];
    intervalMillis[i] = Number.isNaN(interval) ? null : interval / 1e6;
    if (!Number.isNaN(interval)) values[intervals++] = interval / 1e6;
    lateMarks[i] = timeline.frameLate[slot] ? intervalMillis[i] : null;
    if (timeline.frameLate[slot]) late++;
  }
  const intervalList = values.subarray(0, intervals);
  const summary = summarize(intervalList);
  return {
    first,
    count: n,
    total: timeline.frameCount,
    intervalMillis: summary,
    refreshHz: 1e3 / summary.median,
    late,
    lateTotal: timeline.lateFrames,
    missed: missedRefreshCounts(timeline, first, timeline.frameCount, summary.median * 1e6),
    intervalHistogram: histogram(intervalList, 60, 0.01),
    series: { x, intervalMillis, lateMarks },
  };
}

// Past SERIES_FRAMES frames (a display without vertical sync can present thousands a second, a
// long capture holds hundreds of thousands) the series keep every k-th frame and every marked
// one: the indices to keep, or null for all. `marks` are further per-frame series whose marked
// (non-null) frames are kept too.
export function framesToKeep(series, marks = []) {
  const n = series.x.length;
  const stride = Math.ceil(n / SERIES_FRAMES);
  if (stride <= 1) return null;
  const kept = [];
  for (let i = 0; i < n; i++) {
    if (i % stride === 0 || series.lateMarks[i] !== null || marks.some((m) => m[i] !== null)) kept.push(i);
  }
  return kept;
}
