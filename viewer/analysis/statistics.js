// The figures the page shows for a Timeline over its recent window (or all of it), computed
// once per redraw from the analyses: mouse (mouse_analysis.js), frames (frame_analysis.js) and
// input against frames (input_analysis.js). No DOM, no clock, nothing kept between calls; the one
// change it makes is to the timeline's held times, which it first moves to the current segment's
// latest placement (Timeline.moveTimesToLatestPlacement), as every reader of them must.

import { analyzeFrames, framesToKeep } from './frame_analysis.js';
import { inputAgainstFrames } from './input_analysis.js';
import { analyzeMouse } from './mouse_analysis.js';

const NANOS_PER_SECOND = 1e9;
export const WINDOW_NANOS = 10 * NANOS_PER_SECOND;

// Everything the page shows, over the last `windowNanos` of the timeline (Infinity: all it holds),
// once the timeline's held times are moved to their latest placement.
export function analyze(timeline, windowNanos = WINDOW_NANOS) {
  const offset = timeline.moveTimesToLatestPlacement();
  const endNanos = timeline.endNanos(offset.nanos);
  const startNanos = Math.max(endNanos - windowNanos, timeline.earliestNanos(offset.nanos));
  const originNanos = timeline.originNanos(offset.nanos);
  const mouse = analyzeMouse(timeline, offset.nanos, startNanos, endNanos, originNanos);
  const { first, ...frames } = analyzeFrames(timeline, startNanos, originNanos);
  const input = inputAgainstFrames(timeline, offset.nanos, first, frames.intervalMillis.median * 1e6, frames.series.x);
  // The window's mean mouse rate against its mean frame interval: both over the same 10 s.
  input.eventsPerFrame.expected = (mouse.meanRateHz * frames.intervalMillis.mean) / 1e3;
  const kept = framesToKeep(frames.series, [input.starvedMarks]);
  if (kept) {
    const pick = (values) => kept.map((i) => values[i]);
    frames.series = { x: pick(frames.series.x), intervalMillis: pick(frames.series.intervalMillis), lateMarks: pick(frames.series.lateMarks) };
    input.starvedMarks = pick(input.starvedMarks);
    input.ageSeries = { x: frames.series.x, ageMillis: pick(input.ageSeries.ageMillis) };
  }
  return {
    records: timeline.mouseCount + timeline.frameCount,
    originNanos,
    startSeconds: (startNanos - originNanos) / NANOS_PER_SECOND,
    endSeconds: (endNanos - originNanos) / NANOS_PER_SECOND,
    // The time the window's records cover, breaks between connections left out: what every
    // per-minute figure divides by.
    measuredSeconds: timeline.measuredNanos(offset.nanos, startNanos, endNanos) / NANOS_PER_SECOND,
    clock: {
      offsetNanos: offset.nanos,
      offsetUncertaintyMicros: offset.uncertaintyNanos / 1e3,
      mouseZeroDeltas: timeline.mouseZeroDeltas,
      frameZeroDeltas: timeline.frameZeroDeltas,
    },
    mouse,
    frames: { ...frames, input },
  };
}
