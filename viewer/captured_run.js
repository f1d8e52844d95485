// A capture file's bytes to a run and its comparison figures: what the page's worker and
// `node viewer/report.mjs` both do with a file.

import { readCapture } from './capture.js';
import { runAnalysis } from './comparison.js';
import { runFromCapture } from './run.js';

export function capturedRun(bytes, { onProgress, thresholdsMillis } = {}) {
  const run = runFromCapture(readCapture(bytes), onProgress);
  return { run, analysis: runAnalysis(run, thresholdsMillis) };
}
