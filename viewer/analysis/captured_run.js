// A capture file's bytes to a run and its comparison figures: what the page's worker and
// `node viewer/report.mjs` both do with a file.

import { readCapture } from '../decode/capture.js';
import { runAnalysis } from './comparison.js';
import { runFromCapture } from '../storage/run.js';

// `notice` (null for a whole file) says what of the file could not be read (capture.js).
export function capturedRun(bytes, { onProgress, thresholdsMillis } = {}) {
  const capture = readCapture(bytes);
  const run = runFromCapture(capture, onProgress);
  return { run, analysis: runAnalysis(run, thresholdsMillis), notice: capture.notice };
}
