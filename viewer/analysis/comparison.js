// The figures of whole runs, to set side by side: the same function gives the page's comparison
// table and `node viewer/report.mjs`. Pure: a run in, numbers out.

import { deviceName } from '../decode/device_table.js';
import { analyzeFrames } from './frame_analysis.js';
import { inputAgainstFrames } from './input_analysis.js';
import { PERCENTILE_SAMPLES, logCdf, percentile } from './numeric.js';
import { analyzeRaw } from './raw_analysis.js';
import { runDurationNanos } from '../storage/run.js';
import { lateDelivered } from './late_delivery.js';
import { DEFAULT_THRESHOLDS_MILLIS, findStalls, recountStalls } from './stall_analysis.js';
import { placeStoodStill } from './stood_still.js';

const NANOS_PER_SECOND = 1e9;

const percentileOf = (values, fraction, minimum) => (values.length >= minimum ? percentile(values, fraction) : NaN);

// The figures the comparison shows of a run's stalls (stall_analysis.js').
function stallFigures(stalls) {
  return {
    movingSeconds: stalls.movingSeconds,
    longestMovingMillis: stalls.longestMovingMicros / 1e3,
    spreadMicros: stalls.spreadMicros,
    stallsPerMinute: stalls.thresholds.map(({ millis, count, perMinute, perMovingMinute, byCause }) => ({ millis, count, perMinute, perMovingMinute, byCause })),
    missedReports: { ...stalls.missed },
    reportsDeliveredLate: stalls.deliveredLate,
  };
}

// The stalls of a whole run over `thresholdsMillis`, those its notes of the computer standing
// still overlap marked; `late`: its mouse records delivered late, when found already (mouseLate).
export function runStalls(run, thresholdsMillis = DEFAULT_THRESHOLDS_MILLIS, late = null) {
  const { timeline } = run;
  const offsetNanos = timeline.moveTimesToLatestPlacement().nanos;
  const stoodStill = placeStoodStill(run.stoodStill ?? [], timeline);
  return findStalls(timeline, { offsetNanos, originNanos: timeline.originNanos(offsetNanos), durationNanos: runDurationNanos(run), thresholdsMillis, late, stoodStill });
}

// runAnalysis' result with its stalls over other thresholds: counted again from the intervals
// kept, without judging the run again unless a threshold is under their floor.
export function withThresholds(run, analysis, thresholdsMillis) {
  const stalls = recountStalls(analysis.stalls, thresholdsMillis) ?? runStalls(run, thresholdsMillis);
  return { ...analysis, stalls, figures: { ...analysis.figures, ...stallFigures(stalls) }, plots: { ...analysis.plots, stalls: stalls.series } };
}

// The mouse records held, 1 where delivered late (late_delivery.js).
function mouseLate(timeline) {
  const first = timeline.firstMouse();
  const all = new Float64Array(timeline.mouseCount - first);
  for (let i = first; i < timeline.mouseCount; i++) all[i - first] = timeline.mouseIntervalNanos(i);
  return lateDelivered(all).late;
}

// The mouse intervals but those of reports delivered late, in µs.
function mouseIntervalsMicros(timeline, late) {
  const first = timeline.firstMouse();
  const all = new Float64Array(timeline.mouseCount - first);
  for (let i = first; i < timeline.mouseCount; i++) all[i - first] = timeline.mouseIntervalNanos(i);
  const values = new Float64Array(all.length);
  let n = 0;
  for (let i = 0; i < all.length; i++) if (!Number.isNaN(all[i]) && !late[i]) values[n++] = all[i] / 1e3;
  return values.subarray(0, n);
}

function frameIntervalsMillis(timeline) {
  const values = new Float64Array(timeline.frameCount);
  let n = 0;
  for (let i = timeline.firstFrame(); i < timeline.frameCount; i++) {
    const interval = timeline.frameIntervalNanos[timeline.frameSlot(i)];
    if (!Number.isNaN(interval)) values[n++] = interval / 1e6;
  }
  return values.subarray(0, n);
}

// Each Raw Input device's figures over the whole run.
function rawDeviceFigures(run, thresholdsMillis) {
  return analyzeRaw(run.raw, run.timeline, { thresholdsMillis }).devices.map((d) => ({
    number: d.number,
    name: deviceName(d.number, run.devices),
    reports: d.reports,
    rateHz: d.rateHz,
    intervalMicros: d.intervalMicros,
    longestMovingMillis: d.stalls.longestMovingMillis,
    stallsPerMinute: d.stalls.thresholds,
    reportsDeliveredLate: d.reportsDeliveredLate,
    countsPerPixel: d.countsPerPixel,
  }));
}

// Everything the comparison shows of one run (runFromCapture's), plain numbers (NaN: unknown),
// and the stalls and distributions its plots draw.
export function runAnalysis(run, thresholdsMillis = DEFAULT_THRESHOLDS_MILLIS) {
  const { timeline } = run;
  const offset = 0; // runFromCapture left every held time on the page's clock
  const originNanos = timeline.originNanos(offset);
  const durationNanos = runDurationNanos(run);
  const minutes = durationNanos / (60 * NANOS_PER_SECOND);
  const perMinute = (count) => (minutes > 0 ? count / minutes : NaN);

  const late = mouseLate(timeline);
  const mouse = mouseIntervalsMicros(timeline, late);
  const mouseCdf = logCdf(mouse);
  const frameValues = frameIntervalsMillis(timeline);
  const frameCdf = logCdf(frameValues);

  const frames = analyzeFrames(timeline, -Infinity, originNanos);
  const input = inputAgainstFrames(timeline, offset, frames.first, frames.intervalMillis.median * 1e6, frames.series.x);
  const stalls = runStalls(run, thresholdsMillis, late);
  const mouseEvents = timeline.mouseCount - timeline.firstMouse();
  const figures = {
    durationSeconds: durationNanos / NANOS_PER_SECOND,
    mouseEvents,
    frames: frames.count,
    eventsPerSecond: durationNanos > 0 ? (mouseEvents * NANOS_PER_SECOND) / durationNanos : NaN,
    mouseIntervals: mouse.length,
    mouseIntervalMicros: {
      median: percentile(mouse, 0.5),
      p99: percentileOf(mouse, 0.99, PERCENTILE_SAMPLES.p99),
      p999: percentileOf(mouse, 0.999, PERCENTILE_SAMPLES.p999),
      longest: mouse.length > 0 ? mouse.reduce((a, b) => Math.max(a, b), -Infinity) : NaN,
    },
    ...stallFigures(stalls),
    refreshHz: frames.refreshHz,
    missedRefreshes: frames.missed,
    missedRefreshesPerMinute: perMinute(frames.missed.refreshes),
    movingFrames: input.movingFrames,
    inputAgeMillis: { median: input.ageMillis.median, p99: input.movingFrames >= PERCENTILE_SAMPLES.p99 ? input.ageMillis.p99 : NaN },
    eventsPerFrame: input.eventsPerFrame.mean,
    devices: run.raw ? rawDeviceFigures(run, thresholdsMillis) : [],
  };
  return {
    figures,
    stalls,
    plots: { mouseCdf, frameCdf, stalls: stalls.series },
    originNanos,
    offsetNanos: offset,
  };
}
