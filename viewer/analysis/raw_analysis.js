// Each Raw Input device's figures over the reports held (raw_reports.js): its report rate and
// intervals, its stalls by the pointer's rule (stall_analysis.js) judged from its own reports, its
// counts and their path, and its counts per pixel of the hook's pointer motion over the same
// stretch of the stream. Pure: a RawReports and a Timeline in, numbers out.

import { histogram, percentile } from './numeric.js';
import { lateDelivered } from './late_delivery.js';
import { DEFAULT_THRESHOLDS_MILLIS, MOVED, NO_INTERVAL, REST_NANOS, findStallsIn } from './stall_analysis.js';

const NANOS_PER_SECOND = 1e9;
export const SERIES_POINTS = 2000;

// Past `points`, the longest interval of each of `points` spans of the reports.
function thinned(x, y, points = SERIES_POINTS) {
  if (x.length <= points) return { x, y };
  const out = { x: [], y: [] };
  const per = x.length / points;
  for (let b = 0; b < points; b++) {
    const from = Math.floor(b * per);
    const to = Math.floor((b + 1) * per);
    let at = from;
    for (let i = from + 1; i < to; i++) if (y[i] > y[at]) at = i;
    out.x.push(x[at]);
    out.y.push(y[at]);
  }
  return out;
}

// Every `step`th point of a path, and its last.
function thinnedPath(x, y, points = SERIES_POINTS) {
  if (x.length <= points) return { x, y };
  const step = Math.ceil(x.length / points);
  const out = { x: [], y: [] };
  for (let i = 0; i < x.length; i += step) {
    out.x.push(x[i]);
    out.y.push(y[i]);
  }
  out.x.push(x.at(-1));
  out.y.push(y.at(-1));
  return out;
}

// Stalls among one device's reports by the pointer's rule (stall_analysis.js' kernel): a report
// moves when its counts are not 0; an interval across a new connection is unknown; `late`: its
// reports delivered late.
function deviceStalls(d, thresholdsMillis, reportingNanos, late) {
  const flags = Uint8Array.from(d.intervals, (v, i) => (d.moving[i] ? MOVED : 0) | (Number.isNaN(v) ? NO_INTERVAL : 0));
  const found = findStallsIn(Float64Array.from(d.nanos), flags, { durationNanos: reportingNanos, thresholdsMillis, late });
  return {
    moving: found.moving,
    longestMovingMillis: found.longestMovingMicros / 1e3,
    thresholds: found.thresholds.map(({ millis, count, perMinute, byCause }) => ({ millis, count, perMinute, byCause })),
    longest: found.longest,
  };
}

// The hook's pointer motion, in pixels along its path, over MouseRecords [from, to).
function hookPixels(timeline, from, to) {
  let pixels = 0;
  for (let i = Math.max(from, timeline.firstMouse()); i < Math.min(to, timeline.mouseCount); i++) {
    const slot = timeline.mouseSlot(i);
    pixels += Math.hypot(timeline.mouseDx[slot], timeline.mouseDy[slot]);
  }
  return pixels;
}

// {startSeconds, endSeconds, devices: [...]} over the last `windowNanos` of the raw clock
// (Infinity: all held) and from hook MouseRecord `fromMouse` on (the raw clock has no breaks
// between connections, the page's has: a live window starting at the same MouseRecord as the other
// panels' covers the same stretch of the stream), devices in number order, each:
//   number, reports, rateHz (reports per second while reporting: intervals up to REST_NANOS),
//   intervalMicros {median, p99, p999, longest}, series {x: s, intervalMicros}, histogram,
//   stalls {moving, longestMovingMillis, thresholds, longest}, counts {x, y, distance}, path
//   {x, y}, pixels (the hook's over the same stretch), countsPerPixel, reportsDeliveredLate.
// Intervals of reports delivered late (late_delivery.js) are left out of the interval figures
// and the series; the rate counts those reports (they were made on time, only stamped late).
export function analyzeRaw(raw, timeline, { windowNanos = Infinity, fromMouse = 0, thresholdsMillis = DEFAULT_THRESHOLDS_MILLIS } = {}) {
  const first = raw.first();
  if (raw.count === first) return { startSeconds: NaN, endSeconds: NaN, devices: [] };
  const endNanos = raw.nanos[raw.slot(raw.count - 1)];
  const startNanos = Math.max(endNanos - windowNanos, raw.nanos[raw.slot(first)]);
  const originNanos = raw.nanos[raw.slot(first)];
  const perDevice = new Map();
  for (let i = first; i < raw.count; i++) {
    const slot = raw.slot(i);
    const nanos = raw.nanos[slot];
    if (nanos < startNanos || raw.mouseBefore[slot] < fromMouse) continue;
    const number = raw.device[slot];
    let d = perDevice.get(number);
    if (!d) {
      d = { number, nanos: [], times: [], intervals: [], moving: [], x: 0, y: 0, distance: 0, pathX: [0], pathY: [0], lastNanos: NaN, lastSegment: -1, firstMouse: raw.mouseBefore[slot], lastMouse: 0 };
      perDevice.set(number, d);
    }
    const sameSegment = raw.segment[slot] === d.lastSegment;
    d.intervals.push(sameSegment ? nanos - d.lastNanos : NaN);
    d.nanos.push(nanos);
    d.times.push((nanos - originNanos) / NANOS_PER_SECOND);
    d.lastNanos = nanos;
    d.lastSegment = raw.segment[slot];
    const dx = raw.lastX[slot];
    const dy = raw.lastY[slot];
    d.moving.push(dx !== 0 || dy !== 0);
    d.x += dx;
    d.y += dy;
    d.distance += Math.hypot(dx, dy);
    d.pathX.push(d.x);
    d.pathY.push(d.y);
    d.lastMouse = raw.mouseBefore[slot];
  }
  const devices = [...perDevice.values()].sort((a, b) => a.number - b.number).map((d) => {
    const { late, count: deliveredLate } = lateDelivered(Float64Array.from(d.intervals));
    const known = Float64Array.from(d.intervals.filter((v, i) => !Number.isNaN(v) && !late[i]));
    let reporting = deliveredLate;
    let reportingNanos = 0;
    for (let i = 0; i < d.intervals.length; i++) {
      const v = d.intervals[i];
      if (v <= REST_NANOS) {
        if (!late[i]) reporting++;
        reportingNanos += v;
      }
    }
    const micros = known.map((v) => v / 1e3);
    const pixels = hookPixels(timeline, d.firstMouse, d.lastMouse);
    const seriesMicros = d.intervals.map((v, i) => (late[i] ? NaN : v / 1e3));
    return {
      number: d.number,
      reports: d.times.length,
      rateHz: reportingNanos > 0 ? (reporting * NANOS_PER_SECOND) / reportingNanos : NaN,
      intervalMicros: {
        median: percentile(micros, 0.5),
        p99: percentile(micros, 0.99),
        p999: percentile(micros, 0.999),
        longest: micros.length > 0 ? micros.reduce((a, b) => Math.max(a, b)) : NaN,
      },
      series: (({ x, y }) => ({ x, intervalMicros: y }))(thinned(d.times, seriesMicros)),
      histogram: histogram(micros.slice(), 60),
      stalls: deviceStalls(d, thresholdsMillis, reportingNanos, late),
      reportsDeliveredLate: deliveredLate,
      counts: { x: d.x, y: d.y, distance: d.distance },
      path: thinnedPath(d.pathX, d.pathY),
      pixels,
      countsPerPixel: pixels > 0 ? d.distance / pixels : NaN,
    };
  });
  return { startSeconds: (startNanos - originNanos) / NANOS_PER_SECOND, endSeconds: (endNanos - originNanos) / NANOS_PER_SECOND, devices };
}
