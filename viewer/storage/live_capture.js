// The live stream as the page keeps it: every batch the receiver posts (receiver.js) goes into the
// timeline and the capture store, each connection as a segment of its own, and what the page says
// about the stream (its status, a stream that went quiet, messages that could not be decoded, how
// much is held) is worked out here from what came and when. Pure: times are passed in.

import { CaptureStore } from './capture_store.js';
import { RawReports } from './raw_reports.js';
import { Timeline } from './timeline.js';

// Frames come at the refresh rate, so this long without any record while connected is a fault.
export const QUIET_MILLIS = 2000;
// A decode error is shown until a new connection opens, or until good records have come for
// this long after the last bad message.
export const ERROR_CLEAR_MILLIS = 10_000;
const RATE_SPAN_MILLIS = 10_000;
const MIB = 1 << 20;

export class LiveCapture {
  constructor({ timeline = new Timeline(), store = new CaptureStore(), raw = new RawReports() } = {}) {
    this.timeline = timeline;
    this.store = store;
    this.raw = raw; // the Raw Input reports, by device
    this.devices = null; // the program's device table, once fetched
    this.received = 0; // messages, good or not
    this.decodeErrors = 0; // every message that was not one record
    this.opens = 0;
    this.connection = { state: 'connecting', url: '', retryMillis: 0, connections: 0 };
    this.lastRecordsMillis = NaN;
    this.errors = { count: 0, last: '', lastMillis: NaN, goodSince: false };
    this.appendedBytes = 0;
    this.rateSamples = []; // [millis, appendedBytes], about one a second
    this.history = null; // how far back into the program's past the first segment goes
  }

  // One message of the receiver's; true when the held records changed.
  take(message, nowMillis) {
    switch (message.type) {
      case 'records': {
        this.received += message.messages;
        if (message.columns.count === 0) return false;
        const miceBefore = this.timeline.mouseCount;
        this.timeline.addColumns(message.columns);
        this.raw.addColumns(message.columns, miceBefore);
        this.store.append(new Uint8Array(message.bytes), message.columns.count);
        this.lastRecordsMillis = nowMillis;
        this.errors.goodSince = true;
        this.appendedBytes += message.bytes.byteLength;
        const last = this.rateSamples.at(-1);
        if (!last || nowMillis - last[0] >= 1000) this.rateSamples.push([nowMillis, this.appendedBytes]);
        while (this.rateSamples.length > 2 && nowMillis - this.rateSamples[1][0] >= RATE_SPAN_MILLIS) this.rateSamples.shift();
        return true;
      }
      case 'open':
        this.timeline.startSegment(message.openedAtMillis);
        this.raw.startSegment();
        this.store.startSegment(message.openedAtMillis);
        this.opens++;
        this.lastRecordsMillis = nowMillis;
        this.errors = { count: 0, last: '', lastMillis: NaN, goodSince: false };
        return true;
      case 'state':
        this.connection = message;
        return false;
      case 'history':
        this.history = message;
        return false;
      case 'error':
        this.decodeErrors++;
        this.errors.count++;
        this.errors.last = message.message;
        this.errors.lastMillis = nowMillis;
        this.errors.goodSince = false;
        return false;
      default:
        return false;
    }
  }

  // {state, text}: the connection's state, or 'quiet' when connected and nothing came for a while.
  status(nowMillis) {
    const { state, url, retryMillis, connections } = this.connection;
    const silentMillis = nowMillis - this.lastRecordsMillis;
    if (state === 'open' && silentMillis >= QUIET_MILLIS) {
      return { state: 'quiet', text: `connected to ${url}, no records for ${Math.floor(silentMillis / 1000)} s` };
    }
    const text = {
      connecting: `connecting to ${url}`,
      open: `connected to ${url}${connections > 1 ? ` (reconnected ${connections - 1}×)` : ''}`,
      waiting: `no connection to ${url}; retrying in ${(retryMillis / 1000).toFixed(retryMillis < 1000 ? 2 : 0)} s`,
      stopped: 'stopped',
    }[state];
    return { state, text };
  }

  // The decode-error banner's text; '' once its cause is gone.
  errorText(nowMillis) {
    const e = this.errors;
    if (e.count === 0) return '';
    if (e.goodSince && nowMillis - e.lastMillis >= ERROR_CLEAR_MILLIS) {
      this.errors = { count: 0, last: '', lastMillis: NaN, goodSince: false };
      return '';
    }
    return `${e.count} message(s) could not be decoded and were skipped; the last: ${e.last}`;
  }

  // Where the first segment begins: the program's past it held when the page opened.
  historyText() {
    const h = this.history;
    if (!h) return '';
    if (h.heldSeconds !== undefined) return `first segment: from the program's last ${Math.round(h.heldSeconds)} s`;
    return `first segment: what the program held of its last ${h.askedSeconds} s`;
  }

  // How much the store holds, its limit, how long that lasts at the recent rate, what it dropped.
  holdingText(nowMillis) {
    const { store } = this;
    const mib = (bytes) => (bytes / MIB).toFixed(bytes < 10 * MIB ? 1 : 0);
    let text = `held ${mib(store.bytes)} MiB of ${mib(store.limitBytes)} MiB`;
    const first = this.rateSamples[0];
    const spanMillis = first ? nowMillis - first[0] : 0;
    if (spanMillis >= 1000 && this.appendedBytes > first[1]) {
      const bytesPerSecond = ((this.appendedBytes - first[1]) * 1000) / spanMillis;
      text += `, ${clock(store.limitBytes / bytesPerSecond)} at this rate`;
    }
    if (store.droppedRecords > 0) text += `; full: the oldest ${store.droppedRecords.toLocaleString('en-US')} records (${mib(store.droppedBytes)} MiB) dropped`;
    return text;
  }
}

// 9:05, 1:02:03
function clock(seconds) {
  const s = Math.floor(seconds);
  const two = (n) => String(n).padStart(2, '0');
  return s >= 3600 ? `${Math.floor(s / 3600)}:${two(Math.floor(s / 60) % 60)}:${two(s % 60)}` : `${Math.floor(s / 60)}:${two(s % 60)}`;
}
