// How input lines up with frames: the age of the newest mouse event at each frame, the mouse
// events each frame takes in, and where mouse events land between frames. Pure.

import { histogram, percentile, summarize } from './numeric.js';

const PHASE_BINS = 20;
// The mouse is moving at a frame when its latest MouseRecord is under this many frame
// intervals (the median) old.
export const MOVING_FRAME_INTERVALS = 2;
// The events-per-frame histogram has a bar per count up to twice the 99th percentile (at least
// PER_FRAME_MIN_BARS, at most PER_FRAME_MAX_BARS); the last bar holds that count or more, so one
// frame after a long stall (8,000 events after 1 s at 8 kHz) adds one count, not thousands of bars.
const PER_FRAME_MIN_BARS = 8;
const PER_FRAME_MAX_BARS = 200;

// Bars of a count histogram of small non-negative integers, the last one holding everything from
// its count up. Returns {counts, lastFrom}: lastFrom is the count the last bar starts at, or null
// when every count has a bar of its own.
export function boundedCounts(values) {
  if (values.length === 0) return { counts: [], lastFrom: null };
  let max = 0;
  for (const v of values) if (v > max) max = v;
  const p99 = percentile(Float64Array.from(values), 0.99);
  const bars = Math.min(PER_FRAME_MAX_BARS, Math.max(PER_FRAME_MIN_BARS, Math.ceil(2 * p99) + 1));
  const lastFrom = max + 1 > bars ? bars - 1 : null;
  const counts = new Array(lastFrom === null ? max + 1 : bars).fill(0);
  for (const v of values) counts[Math.min(v, counts.length - 1)]++;
  return { counts, lastFrom };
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

// How input lines up with frames over the frames from index `first` on. `frameSeconds` are those
// frames' times on the page's axis.
export function inputAgainstFrames(timeline, offsetNanos, first, medianFrameNanos, frameSeconds) {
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
    // The first frame held, and the first of each connection (its interval NaN), count input
    // from before anything this page saw.
    const counted = index > timeline.firstFrame() && !Number.isNaN(timeline.frameIntervalNanos[slot]);
    if (counted) perFrame.push(timeline.frameNewInput[slot]);
    if (latestMouse < oldestMouse || latestMouse < 0) continue;
    const age = timeline.frameNanos[slot] - (timeline.mouseNanos[timeline.mouseSlot(latestMouse)] + offsetNanos);
    if (!(age < movingNanos)) continue;
    ageMillis[i] = age / 1e6;
    ages[moving++] = age / 1e6;
    if (timeline.frameNewInput[slot] === 0 && counted) {
      starved[i] = timeline.frameIntervalNanos[slot] / 1e6;
      starvedCount++;
    }
  }
  const ageList = ages.subarray(0, moving);
  const ageSummary = summarize(ageList);
  const perFrameSummary = summarize(Float64Array.from(perFrame));
  const { counts, lastFrom } = boundedCounts(perFrame);
  const phaseCounts = phaseHistogram(timeline, offsetNanos, first);
  return {
    movingFrames: moving,
    ageMillis: ageSummary,
    ageHistogram: histogram(ageList, 50, 0.01),
    ageSeries: { x: frameSeconds, ageMillis },
    eventsPerFrame: {
      mean: perFrameSummary.mean,
      median: perFrameSummary.median,
      counts,
      lastFrom,
    },
    phase: { counts: phaseCounts, shape: phaseShape(phaseCounts) },
    starved: starvedCount,
    starvedMarks: starved,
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
    // A connection's first frame counts from frames this page never saw: the records before it
    // belong to the previous connection, whose next frame never came.
    if (Number.isNaN(timeline.frameIntervalNanos[timeline.frameSlot(before + 1)])) continue;
    const previous = timeline.frameNanos[timeline.frameSlot(before)];
    const next = timeline.frameNanos[timeline.frameSlot(before + 1)];
    if (!(next > previous)) continue;
    const phase = (timeline.mouseNanos[slot] + offsetNanos - previous) / (next - previous);
    counts[Math.min(PHASE_BINS - 1, Math.max(0, Math.floor(phase * PHASE_BINS)))]++;
  }
  return counts;
}
