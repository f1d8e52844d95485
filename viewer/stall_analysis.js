// Stalls: mouse intervals over a threshold while the mouse is moving. A person who stops the
// mouse makes long intervals too, so an interval counts as one while moving only when
//  - the four events around it (the one before it starts, its two ends, the one after it ends)
//    are all moves with motion (dx or dy not 0),
//  - the intervals just before and just after it are at most NEIGHBOUR_NANOS: the mouse was
//    reporting at its polling rate on both sides (a slowly moving mouse reports only now and
//    then, which is not a stall), and
//  - it is at most PAUSE_NANOS: a longer gap is taken as the hand at rest.
// Pure.

import { WM_MOUSEMOVE } from './records.js';

export const DEFAULT_THRESHOLDS_MILLIS = [2, 4, 10];
export const NEIGHBOUR_NANOS = 2e6;
export const PAUSE_NANOS = 250e6;
export const LONGEST_LISTED = 20;
const NANOS_PER_SECOND = 1e9;
const SERIES_POINTS = 4000;

function moves(timeline, slot) {
  return timeline.mouseMessage[slot] === WM_MOUSEMOVE && (timeline.mouseDx[slot] !== 0 || timeline.mouseDy[slot] !== 0);
}

// Over the mouse records [first, end) of `timeline`, with `durationNanos` the time they cover
// (for the rates). Times are in seconds from `originNanos` on the frame clock (`offsetNanos` puts
// mouse times there). Returns:
//   moving: intervals while moving; longestMovingMicros and longestMovingSeconds (its start)
//   thresholds: [{millis, count, perMinute}] in the order given
//   longest: the LONGEST_LISTED longest stalls over the lowest threshold, longest first:
//            [{index (of the record ending it), startSeconds, millis}]
//   series: {x: start seconds, millis} of the stalls over the lowest threshold, for a plot
//           (past SERIES_POINTS, the longest of each of SERIES_POINTS spans of time)
export function findStalls(timeline, { first = timeline.firstMouse(), end = timeline.mouseCount, offsetNanos = 0, originNanos = 0, durationNanos = NaN, thresholdsMillis = DEFAULT_THRESHOLDS_MILLIS } = {}) {
  const thresholds = thresholdsMillis.map((millis) => millis * 1e6);
  const lowest = Math.min(...thresholds);
  const counts = new Array(thresholds.length).fill(0);
  const longest = [];
  const stallTimes = [];
  const stallMillis = [];
  let moving = 0;
  let longestMoving = NaN;
  let longestMovingIndex = -1;
  const slot = (i) => timeline.mouseSlot(i);
  const seconds = (i) => (timeline.mouseNanos[slot(i)] + offsetNanos - originNanos) / NANOS_PER_SECOND;
  // Interval i runs from record i - 1 to record i.
  for (let i = first + 2; i < end - 1; i++) {
    const interval = timeline.mouseIntervalNanos[slot(i)];
    if (!(interval <= PAUSE_NANOS)) continue;
    if (!(timeline.mouseIntervalNanos[slot(i - 1)] <= NEIGHBOUR_NANOS) || !(timeline.mouseIntervalNanos[slot(i + 1)] <= NEIGHBOUR_NANOS)) continue;
    if (!moves(timeline, slot(i - 2)) || !moves(timeline, slot(i - 1)) || !moves(timeline, slot(i)) || !moves(timeline, slot(i + 1))) continue;
    moving++;
    if (!(interval <= longestMoving)) {
      longestMoving = interval;
      longestMovingIndex = i;
    }
    if (interval <= lowest) continue;
    for (let t = 0; t < thresholds.length; t++) if (interval > thresholds[t]) counts[t]++;
    stallTimes.push(seconds(i - 1));
    stallMillis.push(interval / 1e6);
    if (longest.length < LONGEST_LISTED || interval > longest[longest.length - 1].nanos) {
      let at = longest.length;
      while (at > 0 && longest[at - 1].nanos < interval) at--;
      longest.splice(at, 0, { index: i, nanos: interval });
      if (longest.length > LONGEST_LISTED) longest.pop();
    }
  }
  const minutes = durationNanos / (60 * NANOS_PER_SECOND);
  return {
    moving,
    longestMovingMicros: longestMoving / 1e3,
    longestMovingSeconds: longestMovingIndex >= 0 ? seconds(longestMovingIndex - 1) : NaN,
    thresholds: thresholdsMillis.map((millis, t) => ({ millis, count: counts[t], perMinute: minutes > 0 ? counts[t] / minutes : NaN })),
    longest: longest.map(({ index, nanos }) => ({ index, startSeconds: seconds(index - 1), millis: nanos / 1e6 })),
    series: thinStalls(stallTimes, stallMillis),
  };
}

function thinStalls(x, millis) {
  if (x.length <= SERIES_POINTS) return { x, millis };
  const start = x[0];
  const span = (x[x.length - 1] - start) / SERIES_POINTS || 1;
  const out = { x: [], millis: [] };
  let bucket = -1;
  for (let i = 0; i < x.length; i++) {
    const b = Math.min(SERIES_POINTS - 1, Math.floor((x[i] - start) / span));
    if (b !== bucket) {
      bucket = b;
      out.x.push(x[i]);
      out.millis.push(millis[i]);
    } else if (millis[i] > out.millis[out.millis.length - 1]) {
      out.x[out.x.length - 1] = x[i];
      out.millis[out.millis.length - 1] = millis[i];
    }
  }
  return out;
}
