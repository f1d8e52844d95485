// The page's stream receiver, in a worker of its own: told {url}, it posts the batches of
// receiver.js back to the page.

import { BatchingReceiver } from './receiver.js';

self.onmessage = ({ data }) => {
  new BatchingReceiver(data.url, (message, transfer) => self.postMessage(message, transfer)).start();
};
