// Stalls: report intervals far longer than the device's own while it is in use. The rule, for the
// interval from report i - 1 to report i:
//  - its own interval: the median of the intervals around it (MEDIAN_SPAN either side, itself
//    included), so that it follows the device's rate through a run, whatever that rate is;
//  - in use: the reports on both sides come at that rate (the intervals just before and after
//    it are at most NEIGHBOUR_FACTOR times its own interval), the device moved within
//    MOTION_WINDOW_NANOS before it began and within as long after it ended (cumulative motion
//    over time: reports that move the pointer less than a pixel, dx = dy = 0, between the
//    pixel steps count as moving), and it is at most REST_NANOS (longer is a hand at rest: a
//    mouse sends nothing while still);
//  - a stall over a threshold T: in use, and longer than its own interval by more than T (a
//    steady 125/s mouse, 8 ms apart, has no stall over 2 ms);
//  - missed reports: in use, and at least MISSED_FACTOR times its own interval (two reports or
//    more never came; one late report, which jitter alone can make, is not counted);
//  - its cause: held back in the computer when the report after it was delivered late (a bunch
//    followed it: late_delivery.js), not received otherwise; and whether a note of the computer
//    standing still overlaps it. Intervals delivered late are neither judged nor part of the
//    median.
// Pure: the kernel takes plain arrays, so that any device's reports can be judged by it; the
// mouse's come from a Timeline through findStalls.

import { lateDelivered } from './late_delivery.js';
import { MOUSE_SEGMENT_FIRST_BIT } from '../storage/timeline.js';

export const DEFAULT_THRESHOLDS_MILLIS = [2, 4, 10];
export const DEFAULT_USER_THRESHOLD_MILLIS = 20; // the person's own, until they set one
export const MEDIAN_SPAN = 16;
export const NEIGHBOUR_FACTOR = 2;
export const MOTION_WINDOW_NANOS = 50e6;
export const REST_NANOS = 250e6;
export const MISSED_FACTOR = 2.5;
export const LONGEST_LISTED = 20;
// The flags findStallsIn reads per report.
export const MOVED = 1; // the report moved the pointer (or the device's motion was not 0)
export const NO_INTERVAL = 2; // the report before it is unknown (a new connection, or not held)
const MEDIAN_MINIMUM = 8; // intervals around one needed to know its own
// The smallest threshold the page takes: intervals over their own by more than this are kept, so
// that another threshold is counted without judging every interval again.
export const OVER_FLOOR_MILLIS = 0.1;
const NANOS_PER_MINUTE = 60e9;
const SERIES_POINTS = 4000;

// The stall rule as the page and the README state it.
export const STALL_RULE =
  `A stall is a report interval, while the device is in use, that is longer than the device's own interval by more than the threshold. ` +
  `Its own interval is the median of the ${2 * MEDIAN_SPAN + 1} intervals around it. In use: the intervals just before and after it are at most ` +
  `${NEIGHBOUR_FACTOR} times its own (the device reporting at its rate on both sides), the pointer moved within ${MOTION_WINDOW_NANOS / 1e6} ms ` +
  `before and after it (reports that move it less than a pixel count as moving), and it is at most ${REST_NANOS / 1e6} ms (longer: a hand at rest). ` +
  `Missed reports: an interval in use of at least ${MISSED_FACTOR} times its own. Per minute: of the run's measured time (breaks between ` +
  `connections left out), and of the time in use. Each stall is held back in the computer (reports delivered late in a bunch followed it) or ` +
  `not received (none did), and marked where the computer stood still over it.`;

// A sorted window of at most `size` numbers, added and removed by value.
export class SortedWindow {
  constructor(size) {
    this.values = new Float64Array(size);
    this.count = 0;
  }

  position(value) {
    let low = 0;
    let high = this.count;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (this.values[middle] < value) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  // Shifting by hand: copyWithin's call costs more than moving a few dozen numbers.
  add(value) {
    if (Number.isNaN(value)) return;
    const { values } = this;
    let at = this.count;
    while (at > 0 && values[at - 1] > value) {
      values[at] = values[at - 1];
      at--;
    }
    values[at] = value;
    this.count++;
  }

  remove(value) {
    if (Number.isNaN(value)) return;
    const { values } = this;
    const n = this.count - 1;
    for (let at = this.position(value); at < n; at++) values[at] = values[at + 1];
    this.count = n;
  }

  median() {
    const n = this.count;
    if (n < MEDIAN_MINIMUM) return NaN;
    return n % 2 ? this.values[n >> 1] : (this.values[n / 2 - 1] + this.values[n / 2]) / 2;
  }
}

// The kernel. timesNanos: each report's time; flags: MOVED and NO_INTERVAL per report;
// durationNanos: the measured time the reports cover (for the rates); originNanos: where the
// returned seconds count from; judgeFrom, judgeTo: the intervals counted (those ending at reports
// judgeFrom to judgeTo - 1), the reports outside them being context only, so that the intervals
// at a window's start are judged with the reports before it. Returns:
//   moving, movingSeconds: the intervals in use and the time they add up to
//   spreadMicros: how far intervals in use lie from their own, on average
//   longestMovingMicros and longestMovingSeconds (where it starts)
//   thresholds: [{millis, count, perMinute, perMovingMinute}] in the order given
//   missed: {factor, count, perMinute, perMovingMinute}
//   longest: the LONGEST_LISTED longest stalls over the lowest threshold, longest first:
//            [{index (of the report ending it), startSeconds, millis, ownMillis}]
//   series: {x: start seconds, millis} of the stalls over the lowest threshold, for a plot
//           (past SERIES_POINTS, the longest of each of SERIES_POINTS spans of time)
//   over: the intervals in use longer than their own by more than the lowest threshold (or
//         OVER_FLOOR_MILLIS, when lower), {index, startSeconds, millis, overMillis, heldBack,
//         stoodStill}: what recountStalls counts again over other thresholds
//   deliveredLate: the reports delivered late among those judged
// late: per report, 1 where it was delivered late (late_delivery.js), or null: none known;
// stoodStill: notes of the computer standing still, [{atNanos, millis}] on the times' clock.
export function findStallsIn(timesNanos, flags, { durationNanos = NaN, originNanos = 0, thresholdsMillis = DEFAULT_THRESHOLDS_MILLIS, judgeFrom = 1, judgeTo = Infinity, late = null, stoodStill = [] } = {}) {
  const n = timesNanos.length;
  const known = (i) => (i <= 0 || i >= n || flags[i] & NO_INTERVAL ? NaN : timesNanos[i] - timesNanos[i - 1]);
  const isLate = (i) => late !== null && i > 0 && i < n && late[i] === 1;
  const interval = late === null ? known : (i) => (isLate(i) ? NaN : known(i));
  const floorMillis = Math.min(OVER_FLOOR_MILLIS, ...thresholdsMillis);
  const floor = floorMillis * 1e6;
  const over = { floorMillis, index: [], startSeconds: [], millis: [], overMillis: [], heldBack: [], stoodStill: [] };
  let deliveredLate = 0;
  let moving = 0;
  let movingNanos = 0;
  let missed = 0;
  let spreadNanos = 0;
  let longestMoving = NaN;
  let longestMovingIndex = -1;
  const window = new SortedWindow(2 * MEDIAN_SPAN + 1);
  for (let i = 1; i <= MEDIAN_SPAN && i < n; i++) window.add(interval(i));
  let lastMoved = -Infinity; // the latest moving report's time so far
  let nextMoved = 0; // the first moving report at or after i
  for (let i = 1; i < n; i++) {
    // The window holds the intervals i - MEDIAN_SPAN to i + MEDIAN_SPAN.
    window.remove(interval(i - MEDIAN_SPAN - 1));
    window.add(interval(i + MEDIAN_SPAN));
    if (flags[i - 1] & MOVED) lastMoved = timesNanos[i - 1];
    if (isLate(i) && i >= judgeFrom && i < judgeTo) deliveredLate++;
    const own = interval(i);
    if (!(own <= REST_NANOS) || i < judgeFrom || i >= judgeTo) continue;
    const median = window.median();
    const most = NEIGHBOUR_FACTOR * median;
    // A bunch's intervals are short: as neighbours they are within reach, however short.
    if (!(known(i - 1) <= most) || !(known(i + 1) <= most)) continue;
    if (!(timesNanos[i - 1] - lastMoved <= MOTION_WINDOW_NANOS)) continue;
    if (nextMoved < i) nextMoved = i;
    while (nextMoved < n && !(flags[nextMoved] & MOVED)) nextMoved++;
    if (!(nextMoved < n && timesNanos[nextMoved] - timesNanos[i] <= MOTION_WINDOW_NANOS)) continue;
    moving++;
    movingNanos += own;
    spreadNanos += Math.abs(own - median);
    if (!(own <= longestMoving)) {
      longestMoving = own;
      longestMovingIndex = i;
    }
    if (own >= MISSED_FACTOR * median) missed++;
    if (!(own - median > floor)) continue;
    over.index.push(i);
    over.startSeconds.push((timesNanos[i - 1] - originNanos) / 1e9);
    over.millis.push(own / 1e6);
    over.overMillis.push((own - median) / 1e6);
    over.heldBack.push(isLate(i + 1) ? 1 : 0);
    over.stoodStill.push(stoodStill.some((s) => s.atNanos < timesNanos[i] && s.atNanos + s.millis * 1e6 > timesNanos[i - 1]) ? 1 : 0);
  }
  const judged = {
    moving,
    movingSeconds: movingNanos / 1e9,
    durationSeconds: durationNanos / 1e9,
    spreadMicros: moving > 0 ? spreadNanos / moving / 1e3 : NaN,
    longestMovingMicros: longestMoving / 1e3,
    longestMovingSeconds: longestMovingIndex >= 0 ? (timesNanos[longestMovingIndex - 1] - originNanos) / 1e9 : NaN,
    missed: { factor: MISSED_FACTOR, count: missed },
    deliveredLate,
    over,
  };
  return recountStalls(judged, thresholdsMillis);
}

// findStallsIn's result over other thresholds, without judging the intervals again; null when
// one is under the floor its intervals were kept from.
export function recountStalls(stalls, thresholdsMillis) {
  const { over, movingSeconds, durationSeconds } = stalls;
  if (Math.min(...thresholdsMillis) < over.floorMillis) return null;
  const rates = (count) => ({
    count,
    perMinute: durationSeconds > 0 ? (count * 60) / durationSeconds : NaN,
    perMovingMinute: movingSeconds > 0 ? (count * 60) / movingSeconds : NaN,
  });
  const lowest = Math.min(...thresholdsMillis);
  const counts = new Array(thresholdsMillis.length).fill(0);
  const heldBack = new Array(thresholdsMillis.length).fill(0);
  const stoodStill = new Array(thresholdsMillis.length).fill(0);
  // Kept by a search that knows no causes: every stall not received.
  const held = (k) => over.heldBack?.[k] === 1;
  const still = (k) => over.stoodStill?.[k] === 1;
  const listed = [];
  const x = [];
  const millis = [];
  for (let k = 0; k < over.index.length; k++) {
    const by = over.overMillis[k];
    if (!(by > lowest)) continue;
    for (let t = 0; t < thresholdsMillis.length; t++) {
      if (!(by > thresholdsMillis[t])) continue;
      counts[t]++;
      if (held(k)) heldBack[t]++;
      if (still(k)) stoodStill[t]++;
    }
    x.push(over.startSeconds[k]);
    millis.push(over.millis[k]);
    listed.push(k);
  }
  // The longest first; of equal ones, the earliest.
  listed.sort((a, b) => over.millis[b] - over.millis[a] || a - b);
  return {
    ...stalls,
    // A stall is in one cause: heldBack + notReceived = count.
    thresholds: thresholdsMillis.map((t, i) => ({
      millis: t,
      ...rates(counts[i]),
      byCause: { heldBack: heldBack[i], notReceived: counts[i] - heldBack[i] },
      stoodStill: stoodStill[i],
    })),
    missed: { factor: stalls.missed.factor, ...rates(stalls.missed.count) },
    longest: listed.slice(0, LONGEST_LISTED).map((k) => ({
      index: over.index[k],
      startSeconds: over.startSeconds[k],
      millis: over.millis[k],
      ownMillis: over.millis[k] - over.overMillis[k],
      cause: held(k) ? 'heldBack' : 'notReceived',
      stoodStill: still(k),
    })),
    series: thinStalls(x, millis),
  };
}

// The mouse records [first, end) of `timeline` judged by findStallsIn, the intervals ending at
// [judgeFrom, judgeTo) counted (the rest context). Times are in seconds from
// `originNanos` on the page's clock (`offsetNanos` puts mouse times there); `durationNanos` is
// the measured time they cover (Timeline.measuredNanos). The longest stalls' indices are the
// timeline's. Reports delivered late are found from `first` on (late_delivery.js), unless given
// (`late`: per record from `first`);
// `stoodStill`: notes of the computer standing still, [{atNanos, millis}] on the held mouse times'
// clock (stood_still.js' placeStoodStill).
export function findStalls(timeline, { first = timeline.firstMouse(), end = timeline.mouseCount, judgeFrom = first, judgeTo = end, offsetNanos = 0, originNanos = 0, durationNanos = NaN, thresholdsMillis = DEFAULT_THRESHOLDS_MILLIS, stoodStill = [], late = null } = {}) {
  const n = Math.max(0, end - first);
  const times = new Float64Array(n);
  const flags = new Uint8Array(n);
  const oldest = timeline.firstMouse();
  for (let i = 0; i < n; i++) {
    const index = first + i;
    const slot = timeline.mouseSlot(index);
    times[i] = timeline.mouseNanos[slot] + offsetNanos;
    const moved = timeline.mouseDx[slot] !== 0 || timeline.mouseDy[slot] !== 0;
    const unknown = index <= oldest || timeline.mouseKind[slot] & MOUSE_SEGMENT_FIRST_BIT;
    flags[i] = (moved ? MOVED : 0) | (unknown ? NO_INTERVAL : 0);
  }
  const lateHere = late ?? lateDelivered(Float64Array.from(times, (t, i) => (i === 0 || flags[i] & NO_INTERVAL ? NaN : t - times[i - 1]))).late;
  const notes = stoodStill.map((s) => ({ atNanos: s.atNanos + offsetNanos, millis: s.millis }));
  const stalls = findStallsIn(times, flags, { durationNanos, originNanos, thresholdsMillis, judgeFrom: Math.max(1, judgeFrom - first), judgeTo: judgeTo - first, late: lateHere, stoodStill: notes });
  for (let k = 0; k < stalls.over.index.length; k++) stalls.over.index[k] += first;
  for (const stall of stalls.longest) stall.index += first;
  return stalls;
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
