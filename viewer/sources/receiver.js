// Takes the stream in and hands it on in batches. The stream is one message per record: at
// 8,000 records/s, an event per record on the page's main thread would cost more than all its
// drawing, so this runs in the live worker (live_work.js) and gathers the records, checked, into
// one batch every BATCH_MILLIS: their bytes as received and their fields decoded into columns,
// both handed over without a copy.
//
// Messages sent through `post(message, transfer)`, in this order for what they concern:
//   {type: 'records', bytes: ArrayBuffer, columns, messages}  messages: received, good or not
//   {type: 'open', openedAtMillis}      a new connection (wall-clock ms when it opened); records
//                                       before it belong to the previous one
//   {type: 'state', state, url, retryMillis, connections}
//   {type: 'error', message}            a message that is not one record, or a text message
//   {type: 'history', askedSeconds}     the first connection asked for that much of the past
//
// Each connection asks the program for the records it holds from before it: the first for the
// last HISTORY_SECONDS, a later one for the time since records last came, rounded up to whole
// seconds. The stream's records carry no numbers, so records held from just before the loss can
// come twice (up to that rounding, and the program's 10 ms steps), never none.

import { HISTORY_SECONDS, StreamConnection } from './connection.js';
import { checkRecord, columnBuffers, decodeColumns } from '../decode/records.js';

export const BATCH_MILLIS = 50;
const LONGEST_HISTORY_SECONDS = 600; // the most the program holds
const FIRST_CAPACITY = 1 << 16;

export class BatchingReceiver {
  constructor(url, post, { every = (callback, millis) => setInterval(callback, millis), wallClockMillis = () => Date.now(), ...connectionOptions } = {}) {
    this.post = post;
    this.bytes = new Uint8Array(FIRST_CAPACITY);
    this.filled = 0;
    this.messages = 0;
    this.wallClockMillis = wallClockMillis;
    this.lastHeardMillis = null; // when records last came (to within a batch)
    this.connection = new StreamConnection(url, {
      historySeconds: () => this.historySeconds(),
      onOpen: () => {
        this.flush();
        this.post({ type: 'open', openedAtMillis: wallClockMillis() });
      },
      onRecord: (buffer) => this.take(buffer),
      onState: (state) => this.post({ type: 'state', ...state }),
      onError: (message) => this.post({ type: 'error', message }),
    }, connectionOptions);
    this.every = every;
  }

  start() {
    this.every(() => this.flush(), BATCH_MILLIS);
    this.post({ type: 'history', askedSeconds: HISTORY_SECONDS });
    this.connection.start();
  }

  historySeconds() {
    if (this.lastHeardMillis === null) return HISTORY_SECONDS;
    const sinceMillis = Math.max(0, this.wallClockMillis() - this.lastHeardMillis);
    return Math.min(LONGEST_HISTORY_SECONDS, Math.max(1, Math.ceil(sinceMillis / 1000)));
  }

  take(buffer) {
    this.messages++;
    try {
      checkRecord(buffer);
    } catch (error) {
      this.post({ type: 'error', message: error.message });
      return;
    }
    if (this.filled + buffer.byteLength > this.bytes.byteLength) {
      const larger = new Uint8Array(Math.max(2 * this.bytes.byteLength, this.filled + buffer.byteLength));
      larger.set(this.bytes.subarray(0, this.filled));
      this.bytes = larger;
    }
    this.bytes.set(new Uint8Array(buffer), this.filled);
    this.filled += buffer.byteLength;
  }

  // Hands over what was gathered since the last batch, if anything.
  flush() {
    if (this.messages === 0) return;
    this.lastHeardMillis = this.wallClockMillis();
    const bytes = this.bytes.slice(0, this.filled);
    const columns = decodeColumns(bytes);
    this.post({ type: 'records', bytes: bytes.buffer, columns, messages: this.messages }, [bytes.buffer, ...columnBuffers(columns)]);
    this.filled = 0;
    this.messages = 0;
  }
}
