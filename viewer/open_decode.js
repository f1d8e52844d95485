// What opening a capture does, wherever it runs (the worker, or the page when it may not start
// one): the run, its comparison figures, and what the page first shows of it (its figures over
// the whole file, and its stalls over `stallThresholdsMillis`), so that a long capture costs the
// page's thread no more than drawing. Progress at most PROGRESS_STEPS times.

import { capturedRun } from './captured_run.js';
import { reviveRun } from './run.js';
import { findStalls } from './stall_analysis.js';
import { analyze } from './statistics.js';

const PROGRESS_STEPS = 200;

export function openCaptureBytes(bytes, onProgress = () => {}, stallThresholdsMillis = undefined) {
  let reported = -1;
  const progress = (done, total) => {
    const step = Math.floor((done / Math.max(1, total)) * PROGRESS_STEPS);
    if (step === reported) return;
    reported = step;
    onProgress(done, total);
  };
  const { run, analysis, notice } = capturedRun(bytes, { onProgress: progress });
  const snapshot = analyze(run.timeline, Infinity);
  const stalls = findStalls(run.timeline, {
    offsetNanos: snapshot.clock.offsetNanos,
    originNanos: snapshot.originNanos,
    durationNanos: (snapshot.endSeconds - snapshot.startSeconds) * 1e9,
    thresholdsMillis: stallThresholdsMillis,
  });
  return { run, analysis, shown: { snapshot, stalls }, notice };
}

// The buffers of a run's timeline, to hand it between threads without a copy.
export function transferList(run) {
  return Object.values(run.timeline).filter((value) => ArrayBuffer.isView(value)).map((array) => array.buffer);
}

export { reviveRun };
