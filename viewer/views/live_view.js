// The live stream on the page: receiving it (in a worker, or on this thread where the page may
// not start one), the status line, the note on what the store holds, the decode-error banner,
// and the two save buttons with their progress.

import { captureParts, readCapture } from '../decode/capture.js';
import { CaptureStore } from '../storage/capture_store.js';
import { download } from './download.js';
import { csvBlob } from '../sources/csv_save.js';
import { LiveCapture } from '../storage/live_capture.js';
import { BatchSource } from '../sources/batch_source.js';
import { BatchingReceiver } from '../sources/receiver.js';

const $ = (id) => document.getElementById(id);

function setText(element, text) {
  if (element && element.textContent !== text) element.textContent = text;
}

// Starts receiving: from the program's history at `origin` when given (the page came from the
// program), else from the stream at `url`; onChange(startMillis, message) after every message that
// changed the held records, with when taking it began.
export function startLive(url, onChange, origin = null) {
  const live = new LiveCapture();
  const onStream = (message) => {
    const startMillis = performance.now();
    if (live.take(message, startMillis)) onChange(startMillis, message);
    if (message.type === 'state') showLive(live);
  };
  const fromStream = () => new BatchingReceiver(url, onStream).start();
  const inPage = () => (origin ? new BatchSource(origin, onStream, { onNoHistory: fromStream }).start() : fromStream());
  let worker;
  try {
    const script = origin ? new URL('../sources/records_worker.js', import.meta.url) : new URL('../sources/stream_worker.js', import.meta.url);
    worker = new Worker(script, { type: 'module' });
  } catch {
    inPage();
    return live;
  }
  let heard = false;
  worker.onmessage = (event) => {
    heard = true;
    onStream(event.data);
  };
  worker.onerror = () => {
    if (heard) return;
    worker.terminate();
    inPage();
  };
  worker.postMessage({ url, origin });
  return live;
}

// The status line, the store's note and the decode-error banner, as they stand now.
export function showLive(live) {
  const now = performance.now();
  const { state, text } = live.status(now);
  if ($('status').dataset.state !== state) $('status').dataset.state = state;
  setText($('status-text'), text);
  setText($('holding'), live.holdingText(now));
  setText($('history-note'), live.historyText());
  const error = live.errorText(now);
  setText($('stream-error'), error);
  $('stream-error').hidden = error === '';
}

// "Save capture" and "Save CSV" of what `source()` gives: {store} (capture_store.js), or {file},
// an opened capture file, saved as it was opened. The CSV is built off this thread, with its
// progress on the button.
export function wireSaving(source) {
  $('save-raw').addEventListener('click', () => {
    const { store, file, devices } = source();
    download(store ? new Blob(captureParts(store.segments(), devices), { type: 'application/octet-stream' }) : file, 'vcap');
  });
  const csvButton = $('save-csv');
  csvButton.addEventListener('click', async () => {
    if (csvButton.disabled) return;
    csvButton.disabled = true;
    const label = csvButton.textContent;
    try {
      const { store, file } = source();
      const segments = (store ?? CaptureStore.ofCapture(readCapture(await file.arrayBuffer()))).segments();
      const blob = await csvBlob(segments, (fraction) => setText(csvButton, `CSV ${Math.floor(fraction * 100)} %`));
      download(blob, 'csv');
    } finally {
      csvButton.textContent = label;
      csvButton.disabled = false;
    }
  });
}

