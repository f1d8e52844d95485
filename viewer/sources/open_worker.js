// Opening a capture file off the page's thread, in two workers so that the first one's end lets
// go of the file's bytes before the second needs room for the figures:
//   told {file}: reads and decodes the whole file into a run (columnar typed arrays), posting
//     {type: 'progress', done, total}   records decoded so far, a few hundred times at most
//     {type: 'decoded', run}            the run's arrays transferred, not copied
//   told {run, stallThresholdsMillis}: works out its figures, posting
//     {type: 'done', run, analysis, shown}  the run's arrays transferred back
// Either may post {type: 'error', message}: what is wrong with the file.

import { analyseRun, decodeCaptureBytes, reviveRun, transferList } from './open_decode.js';

self.onmessage = async ({ data }) => {
  try {
    if (data.file) {
      const run = decodeCaptureBytes(new Uint8Array(await data.file.arrayBuffer()), (done, total) => self.postMessage({ type: 'progress', done, total }));
      self.postMessage({ type: 'decoded', run }, transferList(run));
    } else {
      const result = analyseRun(reviveRun(data.run), data.stallThresholdsMillis);
      self.postMessage({ type: 'done', ...result }, transferList(result.run));
    }
  } catch (error) {
    self.postMessage({ type: 'error', message: error.name === 'RecordError' ? error.message : String(error?.stack ?? error) });
  }
};
