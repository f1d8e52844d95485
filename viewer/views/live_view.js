// The live stream on the page: its worker (live_work.js, or the same work on this thread where
// the page may not start a worker), the status line, the note on what the store holds, the
// decode-error banner, and the two save buttons with their progress.

import { readCapture } from '../decode/capture.js';
import { CaptureStore } from '../storage/capture_store.js';
import { download } from './download.js';
import { csvBlob } from '../sources/csv_save.js';
import { LiveWork } from '../sources/live_work.js';

const $ = (id) => document.getElementById(id);

function setText(element, text) {
  if (element && element.textContent !== text) element.textContent = text;
}

// Starts the live stream's work: from the program's history at `origin` when given (the page came
// from the program), else from the stream at `url`. onMessage(message) after each of its messages
// (live_work.js). The handle returned holds the latest status (received, opens, decodeErrors,
// rawCount, ...) and the latest snapshot, and takes requests: send(request), capture() (a
// promise of the held stream as a capture file's Blob).
export function startLive(url, onMessage, origin = null) {
  const handle = { received: 0, opens: 0, decodeErrors: 0, rawCount: 0, records: 0, devices: null, latest: null, info: null };
  const waiting = new Map();
  let asked = 0;
  const take = (message) => {
    if (message.type === 'capture') {
      waiting.get(message.id)?.(message.blob);
      waiting.delete(message.id);
      return;
    }
    Object.assign(handle, { received: message.received, opens: message.opens, decodeErrors: message.decodeErrors, rawCount: message.rawCount, records: message.records, info: message });
    if (message.type === 'snapshot') handle.latest = message;
    showLive(handle);
    onMessage(message);
  };
  let send;
  try {
    const worker = new Worker(new URL('../sources/live_worker.js', import.meta.url), { type: 'module' });
    worker.onmessage = (event) => take(event.data);
    worker.postMessage({ type: 'start', url, origin });
    send = (request) => worker.postMessage(request);
  } catch {
    const work = new LiveWork(take).start(url, origin);
    send = (request) => work.take(request);
  }
  handle.send = send;
  handle.capture = () => new Promise((resolve) => {
    const id = ++asked;
    waiting.set(id, resolve);
    send({ type: 'capture', id });
  });
  return handle;
}

// The status line, the store's note and the decode-error banner, as the worker last told them.
export function showLive(handle) {
  const info = handle.info;
  if (!info) return;
  if ($('status').dataset.state !== info.status.state) $('status').dataset.state = info.status.state;
  setText($('status-text'), info.status.text);
  setText($('holding'), info.holding);
  setText($('history-note'), info.history);
  setText($('stream-error'), info.error);
  $('stream-error').hidden = info.error === '';
}

// "Save capture" and "Save CSV" of what `source()` gives: {live} (startLive's handle: the held
// stream, as its worker writes it), or {file}, an opened capture file, saved as it was opened.
// The CSV is built off this thread, with its progress on the button.
export function wireSaving(source) {
  const fileOf = ({ live, file }) => (live ? live.capture() : file);
  $('save-raw').addEventListener('click', async () => {
    download(await fileOf(source()), 'vcap');
  });
  const csvButton = $('save-csv');
  csvButton.addEventListener('click', async () => {
    if (csvButton.disabled) return;
    csvButton.disabled = true;
    const label = csvButton.textContent;
    try {
      const file = await fileOf(source());
      const segments = CaptureStore.ofCapture(readCapture(await file.arrayBuffer())).segments();
      const blob = await csvBlob(segments, (fraction) => setText(csvButton, `CSV ${Math.floor(fraction * 100)} %`));
      download(blob, 'csv');
    } finally {
      csvButton.textContent = label;
      csvButton.disabled = false;
    }
  });
}

