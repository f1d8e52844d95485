// What opening a capture does, wherever it runs (the workers, or the page when it may not start
// one), in two steps so that the file's bytes are let go before the figures need room: decoding
// the file into a run, then the run's comparison figures and what the page first shows of it (its
// figures over the whole file, and its stalls over `stallThresholdsMillis`), so that a long capture
// costs the page's thread no more than drawing. Progress at most PROGRESS_STEPS times.

import { readCapture } from '../decode/capture.js';
import { runAnalysis } from '../analysis/comparison.js';
import { reviveRun, runFromCapture } from '../storage/run.js';
import { analyze } from '../analysis/statistics.js';

const PROGRESS_STEPS = 200;

export function decodeCaptureBytes(bytes, onProgress = () => {}) {
  let reported = -1;
  const progress = (done, total) => {
    const step = Math.floor((done / Math.max(1, total)) * PROGRESS_STEPS);
    if (step === reported) return;
    reported = step;
    onProgress(done, total);
  };
  const capture = readCapture(bytes);
  const run = runFromCapture(capture, progress);
  // What of the file could not be read (its last record cut short), or null.
  run.notice = capture.notice ?? null;
  return run;
}

export function analyseRun(run, stallThresholdsMillis = undefined) {
  const analysis = runAnalysis(run, stallThresholdsMillis);
  // The whole run is the window shown, so the panel's stalls are the comparison's.
  return { run, analysis, shown: { snapshot: analyze(run.timeline, Infinity), stalls: analysis.stalls }, notice: run.notice ?? null };
}

export function openCaptureBytes(bytes, onProgress = () => {}, stallThresholdsMillis = undefined) {
  return analyseRun(decodeCaptureBytes(bytes, onProgress), stallThresholdsMillis);
}

// The buffers of a run's timeline, to hand it between threads without a copy.
export function transferList(run) {
  return Object.values(run.timeline).filter((value) => ArrayBuffer.isView(value)).map((array) => array.buffer);
}

export { reviveRun };
