// Figures over a Timeline's recent window, computed once per redraw: summaries, histograms,
// decimated series for the plots, and how input lines up with frames. Pure: no DOM, no clock.

import { LLMHF_INJECTED, WM_MOUSEHWHEEL, WM_MOUSEWHEEL } from './records.js';

const NANOS_PER_SECOND = 1e9;
const RATE_WINDOW_NANOS = NANOS_PER_SECOND;
const SERIES_BUCKETS = 600;
const PATH_POINTS = 3000;
const SERIES_FRAMES = 3000;
const PHASE_BINS = 20;
// The mouse is moving at a frame when its latest MouseRecord is under this many frame
// intervals (the median) old.
export const MOVING_FRAME_INTERVALS = 2;

// The value of rank k (from 0) in place: afterwards values[k] holds it, nothing before it is
// greater and nothing after it smaller. Quickselect: linear on average, where a sort of the
// 80,000 intervals of 10 s at 8 kHz would cost several times more on every redraw.
function select(values, k) {
  let low = 0;
  let high = values.length - 1;
  while (high > low) {
    const pivot = values[(low + high) >>> 1];
    let i = low;
    let j = high;
    while (i <= j) {
      while (values[i] < pivot) i++;
      while (values[j] > pivot) j--;
      if (i <= j) {
        const swap = values[i];
        values[i++] = values[j];
        values[j--] = swap;
      }
    }
    if (k <= j) high = j;
    else if (k >= i) low = i;
    else break;
  }
  return values[k];
}

// Linear between the two nearest ranks; NaN when empty. Reorders `values`.
export function percentile(values, fraction) {
  const n = values.length;
  if (n === 0) return NaN;
  const position = (n - 1) * fraction;
  const below = Math.floor(position);
  const low = select(values, below);
  if (position === below) return low;
  let high = Infinity;
  for (let i = below + 1; i < n; i++) if (values[i] < high) high = values[i];
  return low + (high - low) * (position - below);
}

// Count, mean, population standard deviation, median, p99, min and max. Reorders `values`.
export function summarize(values) {
  const n = values.length;
  if (n === 0) return { count: 0, mean: NaN, std: NaN, median: NaN, p99: NaN, min: NaN, max: NaN };
  let sum = 0;
  let min = Infinity;
  let max = -Infinity;
  for (let i = 0; i < n; i++) {
    const v = values[i];
    sum += v;
    if (v < min) min = v;
    if (v > max) max = v;
  }
  const mean = sum / n;
  let squares = 0;
  for (let i = 0; i < n; i++) squares += (values[i] - mean) ** 2;
  return {
    count: n,
    mean,
    std: Math.sqrt(squares / n),
    median: percentile(values, 0.5),
    p99: percentile(values, 0.99),
    min,
    max,
  };
}

// Grow-only scratch arrays, so that a redraw allocates no large buffers.
const scratchArrays = new Map();
function scratch(name, length) {
  let array = scratchArrays.get(name);
  if (!array || array.length < length) {
    array = new Float64Array(Math.max(length, 1024) * 1.5);
    scratchArrays.set(name, array);
  }
  return array.subarray(0, length);
}

// 1, 2 or 5 times a power of ten, at least `raw`.
export function niceStep(raw) {
  if (!(raw > 0)) return 1;
  const power = 10 ** Math.floor(Math.log10(raw));
  for (const step of [1, 2, 5, 10]) if (step * power >= raw * (1 - 1e-9)) return step * power;
  return 10 * power;
}

// About `targetBins` bins of a round width over the values' 0.5 to 99.5 % range, so that a few
// stalls do not squeeze the rest into one bin; the outer bins also hold what lies beyond.
// Returns bin starts, counts and the width. Reorders `values`.
export function histogram(values, targetBins = 50, minimumWidth = 0) {
  const n = values.length;
  if (n === 0) return { starts: [], counts: [], width: NaN };
  const low = percentile(values, 0.005);
  const high = percentile(values, 0.995);
  const width = Math.max(niceStep((high - low) / targetBins), minimumWidth);
  const first = Math.floor(low / width) * width;
  const bins = Math.max(1, Math.floor((high - first) / width) + 1);
  const counts = new Array(bins).fill(0);
  for (let i = 0; i < n; i++) {
    const bin = Math.floor((values[i] - first) / width);
    counts[bin < 0 ? 0 : bin >= bins ? bins - 1 : bin]++;
  }
  return { starts: counts.map((_, i) => first + i * width), counts, width };
}

// Records per second over the second before `endNanos` (over the whole span when shorter).
export function rateHz(timesNanos, endNanos) {
  const n = timesNanos.length;
  if (n < 2) return NaN;
  const span = endNanos - timesNanos[0];
  if (span < RATE_WINDOW_NANOS) return span > 0 ? ((n - 1) * NANOS_PER_SECOND) / span : NaN;
  let inside = 0;
  for (let i = n - 1; i >= 0 && timesNanos[i] > endNanos - RATE_WINDOW_NANOS; i--) inside++;
  return (inside * NANOS_PER_SECOND) / RATE_WINDOW_NANOS;
}

// The least and greatest value in each of `buckets` equal spans of [startNanos, endNanos].
export function envelope(timesNanos, values, startNanos, endNanos, originNanos, buckets = SERIES_BUCKETS) {
  const x = [];
  const low = [];
  const high = [];
  const span = (endNanos - startNanos) / buckets;
  let bucket = -1;
  for (let i = 0; i < timesNanos.length; i++) {
    const value = values[i];
    if (Number.isNaN(value)) continue;
    const b = Math.min(buckets - 1, Math.floor((timesNanos[i] - startNanos) / span));
    if (b !== bucket) {
      bucket = b;
      x.push((startNanos + (b + 0.5) * span - originNanos) / NANOS_PER_SECOND);
      low.push(value);
      high.push(value);
    } else {
      const last = low.length - 1;
      if (value < low[last]) low[last] = value;
      if (value > high[last]) high[last] = value;
    }
  }
  return { x, low, high };
}

// Whether a phase histogram is flat (polling and refresh independent) or peaked (they beat).
export function phaseShape(counts) {
  const total = counts.reduce((a, b) => a + b, 0);
  const mean = total / counts.length;
  if (total < counts.length * 10) return 'too-few';
  const highest = Math.max(...counts);
  const lowest = Math.min(...counts);
  return highest <= 1.5 * mean && lowest >= 0.5 * mean ? 'flat' : 'peaked';
}

export const PHASE_TEXT = {
  'too-few': 'Too few mouse events between frames yet to judge the phase.',
  flat: 'Flat: mouse events land anywhere in the frame interval, so polling and refresh are independent.',
  peaked:
    'Peaks: mouse events keep landing at the same points of the frame interval, so polling and refresh beat ' +
    'against each other and input reaches frames at a fixed or slowly drifting age.',
};

// Everything the page shows, over the last `windowNanos` of the timeline.
export function analyze(timeline, windowNanos = 10 * NANOS_PER_SECOND) {
  const offset = timeline.clockOffset();
  const endNanos = timeline.endNanos(offset.nanos);
  const startNanos = Math.max(endNanos - windowNanos, timeline.earliestNanos(offset.nanos));
  const originNanos = timeline.originNanos(offset.nanos);
  const mouse = analyzeMouse(timeline, offset.nanos, startNanos, endNanos, originNanos);
  const frames = analyzeFrames(timeline, offset.nanos, startNanos, endNanos, originNanos);
  frames.input.eventsPerFrame.expected = (mouse.rateHz * frames.intervalMillis.mean) / 1e3;
  return {
    records: timeline.mouseCount + timeline.frameCount,
    originNanos,
    startSeconds: (startNanos - originNanos) / NANOS_PER_SECOND,
    endSeconds: (endNanos - originNanos) / NANOS_PER_SECOND,
    clock: {
      offsetUncertaintyMicros: offset.uncertaintyNanos / 1e3,
      mouseZeroDeltas: timeline.mouseZeroDeltas,
      frameZeroDeltas: timeline.frameZeroDeltas,
    },
    mouse,
    frames,
  };
}

function mouseWindow(timeline, offsetNanos, startNanos) {
  const first = timeline.firstMouseAtOrAfter(startNanos, offsetNanos);
  const times = scratch('mouseTimes', timeline.mouseCount - first);
  for (let i = first; i < timeline.mouseCount; i++) times[i - first] = timeline.mouseNanos[timeline.mouseSlot(i)] + offsetNanos;
  return { first, times };
}

function analyzeMouse(timeline, offsetNanos, startNanos, endNanos, originNanos) {
  const { first, times } = mouseWindow(timeline, offsetNanos, startNanos);
  const n = times.length;
  const intervalsMicros = scratch('mouseIntervals', n);
  const dxPerSecond = [];
  const dyPerSecond = [];
  let intervals = 0;
  let injected = 0;
  let x = 0;
  let y = 0;
  const stride = Math.max(1, Math.ceil(n / PATH_POINTS));
  const path = { x: [], y: [] };
  const clicks = { x: [], y: [] };
  const wheel = { x: [], y: [] };
  let buttons = 0;
  let wheelNotches = 0;
  const motionBuckets = SERIES_BUCKETS / 2;
  const motionSpan = (endNanos - startNanos) / motionBuckets;
  const dxSums = new Float64Array(motionBuckets);
  const dySums = new Float64Array(motionBuckets);
  const intervalValues = scratch('mouseIntervalSeries', n);
  for (let i = 0; i < n; i++) {
    const slot = timeline.mouseSlot(first + i);
    const interval = timeline.mouseIntervalNanos[slot];
    intervalValues[i] = interval / 1e3;
    if (!Number.isNaN(interval)) intervalsMicros[intervals++] = interval / 1e3;
    if (timeline.mouseFlags[slot] & LLMHF_INJECTED) injected++;
    const dx = timeline.mouseDx[slot];
    const dy = timeline.mouseDy[slot];
    x += dx;
    y += dy;
    const bucket = Math.min(motionBuckets - 1, Math.max(0, Math.floor((times[i] - startNanos) / motionSpan)));
    dxSums[bucket] += dx;
    dySums[bucket] += dy;
    if (i % stride === 0 || i === n - 1) {
      path.x.push(x);
      path.y.push(y);
    }
    const message = timeline.mouseMessage[slot];
    if (message === WM_MOUSEWHEEL || message === WM_MOUSEHWHEEL) {
      wheelNotches++;
      wheel.x.push(x);
      wheel.y.push(y);
    } else if (isButtonDown(message)) {
      buttons++;
      clicks.x.push(x);
      clicks.y.push(y);
    }
  }
  const motionX = [];
  for (let b = 0; b < motionBuckets; b++) {
    motionX.push((startNanos + (b + 0.5) * motionSpan - originNanos) / NANOS_PER_SECOND);
    dxPerSecond.push((dxSums[b] * NANOS_PER_SECOND) / motionSpan);
    dyPerSecond.push((dySums[b] * NANOS_PER_SECOND) / motionSpan);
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
    injectedShare: n > 0 ? injected / n : NaN,
    buttons,
    wheelNotches,
    intervalMicros: summary,
    intervalHistogram: histogram(intervalList, 60, 1),
    intervalSeries,
    motion: { x: motionX, dxPerSecond, dyPerSecond },
    path,
    clicks,
    wheel,
  };
}

// Button-down messages: left, right, middle and X buttons.
function isButtonDown(message) {
  return message === 0x0201 || message === 0x0204 || message === 0x0207 || message === 0x020b;
}

function analyzeFrames(timeline, offsetNanos, startNanos, endNanos, originNanos) {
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
  const { input } = inputAgainstFrames(timeline, offsetNanos, first, summary.median * 1e6, originNanos, x);
  // Past SERIES_FRAMES frames (a display without vertical sync can present thousands a second) the
  // series keep every k-th frame and every marked one.
  const stride = Math.ceil(n / SERIES_FRAMES);
  const series = { x, intervalMillis, lateMarks };
  if (stride > 1) {
    const kept = [];
    for (let i = 0; i < n; i++) if (i % stride === 0 || lateMarks[i] !== null || input.starvedMarks[i] !== null) kept.push(i);
    const pick = (values) => kept.map((i) => values[i]);
    series.x = pick(x);
    series.intervalMillis = pick(intervalMillis);
    series.lateMarks = pick(lateMarks);
    input.starvedMarks = pick(input.starvedMarks);
    input.ageSeries = { x: series.x, ageMillis: pick(input.ageSeries.ageMillis) };
  }
  return {
    count: n,
    total: timeline.frameCount,
    intervalMillis: summary,
    refreshHz: 1e3 / summary.median,
    late,
    lateTotal: timeline.lateFrames,
    intervalHistogram: histogram(intervalList, 60, 0.01),
    series,
    input,
  };
}

// How input lines up with frames over the frames from index `first` on.
export function inputAgainstFrames(timeline, offsetNanos, first, medianFrameNanos, originNanos, frameSeconds) {
  const n = timeline.frameCount - first;
  const ageMillis = new Array(n).fill(null);
  const starved = new Array(n).fill(null); // frames with no new input while moving, at their interval
  const ages = new Float64Array(n);
  const perFrame = [];
  let moving = 0;
  let starvedCount = 0;
  const movingNanos = MOVING_FRAME_INTERVALS * medianFrameNanos;
  const oldestMouse = timeline.firstMouse();
  for (let i = 0; i < n; i++) {
    const index = first + i;
    const slot = timeline.frameSlot(index);
    const latestMouse = timeline.frameMouseBefore[slot];
    // The first frame held counts input from before anything this page saw.
    if (index > timeline.firstFrame()) perFrame.push(timeline.frameNewInput[slot]);
    if (latestMouse < oldestMouse || latestMouse < 0) continue;
    const age = timeline.frameNanos[slot] - (timeline.mouseNanos[timeline.mouseSlot(latestMouse)] + offsetNanos);
    if (!(age < movingNanos)) continue;
    ageMillis[i] = age / 1e6;
    ages[moving++] = age / 1e6;
    if (timeline.frameNewInput[slot] === 0 && index > timeline.firstFrame()) {
      starved[i] = timeline.frameIntervalNanos[slot] / 1e6;
      starvedCount++;
    }
  }
  const ageList = ages.subarray(0, moving);
  const ageSummary = summarize(ageList);
  const perFrameSorted = Float64Array.from(perFrame);
  const perFrameSummary = summarize(perFrameSorted);
  const perFrameCounts = [];
  for (const count of perFrame) perFrameCounts[count] = (perFrameCounts[count] ?? 0) + 1;
  for (let i = 0; i < perFrameCounts.length; i++) perFrameCounts[i] ??= 0;

  const phaseCounts = phaseHistogram(timeline, offsetNanos, first);
  return {
    input: {
      movingFrames: moving,
      ageMillis: ageSummary,
      ageHistogram: histogram(ageList, 50, 0.01),
      ageSeries: { x: frameSeconds, ageMillis },
      eventsPerFrame: {
        mean: perFrameSummary.mean,
        counts: perFrameCounts,
      },
      phase: { counts: phaseCounts, shape: phaseShape(phaseCounts) },
      starved: starvedCount,
      starvedMarks: starved,
    },
  };
}

// Where each MouseRecord lands between the FrameRecords around it: 0 just after the earlier, 1 at
// the later.
function phaseHistogram(timeline, offsetNanos, firstFrame) {
  const counts = new Array(PHASE_BINS).fill(0);
  if (timeline.frameCount - firstFrame < 2) return counts;
  const startNanos = timeline.frameNanos[timeline.frameSlot(firstFrame)] - offsetNanos;
  const from = timeline.firstMouseAtOrAfter(startNanos + offsetNanos, offsetNanos);
  for (let i = from; i < timeline.mouseCount; i++) {
    const slot = timeline.mouseSlot(i);
    const before = timeline.mouseFrameBefore[slot];
    if (before < firstFrame || before + 1 >= timeline.frameCount) continue;
    const previous = timeline.frameNanos[timeline.frameSlot(before)];
    const next = timeline.frameNanos[timeline.frameSlot(before + 1)];
    if (!(next > previous)) continue;
    const phase = (timeline.mouseNanos[slot] + offsetNanos - previous) / (next - previous);
    counts[Math.min(PHASE_BINS - 1, Math.max(0, Math.floor(phase * PHASE_BINS)))]++;
  }
  return counts;
}
