// The page's batch source (batch_source.js) in a worker of its own: told {origin}, it posts the
// source's messages back to the page.

import { BatchSource } from './batch_source.js';

self.onmessage = ({ data }) => {
  new BatchSource(data.origin, (message, transfer) => self.postMessage(message, transfer)).start();
};
