// The page's side of opening a capture: the file goes to a worker (open_worker.js), which
// decodes it while the page stays responsive and shows how far it got; where the page may not
// start a worker (opened as a file), it decodes here instead.

import { openCaptureBytes, reviveRun } from './open_decode.js';

// Resolves with open_decode.js' {run, analysis, shown, notice}; rejects with an Error whose message says
// what is wrong. `onProgress(fraction)` as the decoding goes on.
export function openCapture(file, onProgress = () => {}, stallThresholdsMillis = undefined) {
  const inPage = () => file.arrayBuffer().then((buffer) => openCaptureBytes(new Uint8Array(buffer), (done, total) => onProgress(done / total), stallThresholdsMillis));
  let worker;
  try {
    worker = new Worker(new URL('./open_worker.js', import.meta.url), { type: 'module' });
  } catch {
    return inPage();
  }
  let heard = false;
  return new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => {
      heard = true;
      if (data.type === 'progress') {
        onProgress(data.done / Math.max(1, data.total));
        return;
      }
      worker.terminate();
      if (data.type === 'done') resolve({ run: reviveRun(data.run), analysis: data.analysis, shown: data.shown, notice: data.notice });
      else reject(new Error(data.message));
    };
    worker.onerror = (event) => {
      worker.terminate();
      if (heard) reject(new Error(event.message || 'the decoding worker failed'));
      else inPage().then(resolve, reject);
    };
    worker.postMessage({ file, stallThresholdsMillis });
  });
}

// openCapture with the page's progress bar (#opening) showing how far it got; window.vantrelOpening
// says the same for tests.
export async function openCaptureShowingProgress(file, stallThresholdsMillis) {
  const $ = (id) => document.getElementById(id);
  const progress = (fraction) => {
    $('opening-progress').value = fraction;
    window.vantrelOpening = { name: file.name, fraction };
  };
  $('opening-text').textContent = `Opening ${file.name}`;
  $('opening').hidden = false;
  progress(0);
  try {
    return await openCapture(file, progress, stallThresholdsMillis);
  } finally {
    $('opening').hidden = true;
    window.vantrelOpening = { name: file.name, fraction: 1, done: true };
  }
}
