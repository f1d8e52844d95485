// What opening a capture does, wherever it runs (the worker, or the page when it may not start
// one): the run and its figures, with progress at most every PROGRESS_STEP of the records.

import { capturedRun } from './captured_run.js';
import { reviveRun } from './run.js';

const PROGRESS_STEPS = 200;

export function openCaptureBytes(bytes, onProgress = () => {}) {
  let reported = -1;
  const progress = (done, total) => {
    const step = Math.floor((done / Math.max(1, total)) * PROGRESS_STEPS);
    if (step === reported) return;
    reported = step;
    onProgress(done, total);
  };
  return capturedRun(bytes, { onProgress: progress });
}

// The buffers of a run's timeline, to hand it between threads without a copy.
export function transferList(run) {
  return Object.values(run.timeline).filter((value) => ArrayBuffer.isView(value)).map((array) => array.buffer);
}

export { reviveRun };
