// Builds a capture's CSV off the page's main thread (csv_save.js). Told {type: 'build', segments},
// it asks the page for each part it needs ({type: 'need', id, segment, part}, answered with
// {type: 'part', id, bytes}), so that it never holds more than one part of the records, and hands
// the text back as a Blob made of Blobs of a few MB each.

import { buildCsv } from '../storage/csv.js';

const waiting = new Map();
let nextId = 0;

self.onmessage = async ({ data }) => {
  if (data.type === 'part') {
    waiting.get(data.id)(new Uint8Array(data.bytes));
    waiting.delete(data.id);
    return;
  }
  const getPart = (segment, part) => new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    self.postMessage({ type: 'need', id, segment, part });
  });
  const blobs = await buildCsv(data.segments, getPart, {
    collect: (parts) => new Blob(parts),
    onProgress: (done, total) => self.postMessage({ type: 'progress', done, total }),
  });
  self.postMessage({ type: 'done', blob: new Blob(blobs, { type: 'text/csv' }) });
};
