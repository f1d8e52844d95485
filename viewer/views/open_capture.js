// The page's side of opening a capture: the file goes to workers (open_worker.js), which
// decode it while the page stays responsive and shows how far it got; where the page may not
// start a worker (opened as a file), it decodes here instead.

import { openCaptureBytes, reviveRun, transferList } from '../sources/open_decode.js';
import { publishOpening } from './test_hooks.js';

// One step in a worker of its own, ended when it answers. Resolves with its last message;
// rejects with an Error; null when no worker could be started.
function inWorker(message, transfer, onProgress) {
  let worker;
  try {
    worker = new Worker(new URL('../sources/open_worker.js', import.meta.url), { type: 'module' });
  } catch {
    return null;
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
      if (data.type === 'error') reject(new Error(data.message));
      else resolve(data);
    };
    worker.onerror = (event) => {
      worker.terminate();
      if (heard) reject(new Error(event.message || 'the decoding worker failed'));
      else resolve(null);
    };
    worker.postMessage(message, transfer);
  });
}

// Resolves with open_decode.js' {run, analysis, shown, notice}; rejects with an Error whose message says
// what is wrong. `onProgress(fraction)` as the decoding goes on. The file is decoded in one
// worker and its figures worked out in another, so that the file's bytes are gone, with the
// first worker, before the figures take their room.
export async function openCapture(file, onProgress = () => {}, stallThresholdsMillis = undefined) {
  const inPage = () => file.arrayBuffer().then((buffer) => openCaptureBytes(new Uint8Array(buffer), (done, total) => onProgress(done / total), stallThresholdsMillis));
  const decoded = await inWorker({ file }, [], onProgress);
  if (!decoded) return inPage();
  const { run } = decoded;
  const done = await inWorker({ run, stallThresholdsMillis }, transferList(run), onProgress);
  if (!done) throw new Error('the worker for the figures did not start');
  return { run: reviveRun(done.run), analysis: done.analysis, shown: done.shown, notice: done.notice };
}

// openCapture with the page's progress bar (#opening) showing how far it got, and told to the
// tests (publishOpening).
export async function openCaptureShowingProgress(file, stallThresholdsMillis) {
  const $ = (id) => document.getElementById(id);
  const progress = (fraction) => {
    $('opening-progress').value = fraction;
    publishOpening({ name: file.name, fraction });
  };
  $('opening-text').textContent = `Opening ${file.name}`;
  $('opening').hidden = false;
  progress(0);
  try {
    return await openCapture(file, progress, stallThresholdsMillis);
  } finally {
    $('opening').hidden = true;
    publishOpening({ name: file.name, fraction: 1, done: true });
  }
}
