// "Save CSV" without stopping the page: the CSV is built in a worker (csv_worker.js) that takes the
// capture a part at a time and gives back a Blob. Where the page may not start a worker (opened as
// a file), the same builder runs here, a part per task, so the page still answers between parts.

import { buildCsv } from '../storage/csv.js';

// A Blob of the CSV for segments [{openedAtMillis, parts}] (a snapshot of the store: views that
// later records do not change); onProgress(fraction) as it goes.
export function csvBlob(segments, onProgress = () => {}) {
  const shape = segments.map((s) => ({ openedAtMillis: s.openedAtMillis, partBytes: s.parts.map((p) => p.byteLength) }));
  let worker;
  try {
    worker = new Worker(new URL('./csv_worker.js', import.meta.url), { type: 'module' });
  } catch {
    return inPage(segments, shape, onProgress);
  }
  return new Promise((resolve, reject) => {
    worker.onmessage = ({ data }) => {
      if (data.type === 'need') {
        const copy = segments[data.segment].parts[data.part].slice();
        worker.postMessage({ type: 'part', id: data.id, bytes: copy.buffer }, [copy.buffer]);
      } else if (data.type === 'progress') {
        onProgress(data.total > 0 ? data.done / data.total : 1);
      } else if (data.type === 'done') {
        worker.terminate();
        resolve(data.blob);
      }
    };
    worker.onerror = (event) => {
      worker.terminate();
      event.preventDefault();
      resolve(inPage(segments, shape, onProgress));
    };
    worker.postMessage({ type: 'build', segments: shape });
  });
}

async function inPage(segments, shape, onProgress) {
  const nextTask = () => new Promise((resolve) => setTimeout(resolve, 0));
  const parts = await buildCsv(shape, async (s, p) => {
    await nextTask();
    return segments[s].parts[p];
  }, { collect: (parts) => new Blob(parts), onProgress: (done, total) => onProgress(total > 0 ? done / total : 1) });
  return new Blob(parts, { type: 'text/csv' });
}
