// The live stream's work (live_work.js) in a worker of its own: told {type: 'start', url, origin},
// it receives, keeps and analyses the stream and posts its snapshots to the page; the page's
// later messages are requests (saving, a chosen stall, a threshold).

import { LiveWork } from './live_work.js';

let work = null;
self.onmessage = ({ data }) => {
  if (data.type === 'start') work = new LiveWork((message) => self.postMessage(message)).start(data.url, data.origin);
  else work?.take(data);
};
