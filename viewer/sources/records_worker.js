// The page's batch source (batch_source.js) in a worker of its own: told {origin, url}, it posts
// the source's messages back to the page; from a program that holds no history, the stream's.

import { BatchSource } from './batch_source.js';
import { BatchingReceiver } from './receiver.js';

self.onmessage = ({ data }) => {
  const post = (message, transfer) => self.postMessage(message, transfer);
  new BatchSource(data.origin, post, { onNoHistory: () => new BatchingReceiver(data.url, post).start() }).start();
};
