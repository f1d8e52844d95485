// Opening a capture file off the page's thread: told {file, stallThresholdsMillis}, it reads and
// decodes the whole file into a run (columnar typed arrays) and its figures, posting
//   {type: 'progress', done, total}   records decoded so far, a few hundred times at most
//   {type: 'done', run, analysis, shown}  the run's arrays transferred, not copied
//   {type: 'error', message}          what is wrong with the file

import { transferList, openCaptureBytes } from './open_decode.js';

self.onmessage = async ({ data }) => {
  try {
    const bytes = new Uint8Array(await data.file.arrayBuffer());
    const result = openCaptureBytes(bytes, (done, total) => self.postMessage({ type: 'progress', done, total }), data.stallThresholdsMillis);
    self.postMessage({ type: 'done', ...result }, transferList(result.run));
  } catch (error) {
    self.postMessage({ type: 'error', message: error.name === 'RecordError' ? error.message : String(error?.stack ?? error) });
  }
};
