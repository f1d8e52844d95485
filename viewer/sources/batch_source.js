// The stream taken from the program's history over HTTP, in batches, when the program served the
// page: GET /records?after=N gives every record held after record number N in one answer, so the
// browser handles a few answers a second instead of one WebSocket message per record. Posts the
// same messages as the WebSocket receiver (receiver.js), so the run, its segments and its saved
// files are the same whichever way the records came:
//   {type: 'records', bytes, columns, messages, first, run}   first: the first record's number
//   {type: 'open', openedAtMillis}     a new segment: a new program run, or records no longer held
//   {type: 'state', state, url, retryMillis, connections}
//   {type: 'error', message}
//   {type: 'history', heldSeconds}     the first segment begins that far back in the program's past
//
// The answer (big-endian): a head of RECORDS_HEAD_BYTES, then `count` records back to back,
// exactly as the stream sends them.
//   0  u8   version (1)
//   1  u8   flags: 1 gap (records after N are no longer held: `first` is beyond N + 1),
//               2 full (more are held after these: ask again at once)
//               4 none held (the program keeps no history: take the stream instead)
//   2  u16  head length in bytes (the records start there)
//   4  u64  the program run: when its server started, in Unix ms (a restart changes it)
//   12 u64  first: the first record's number (with none, the number the next one will get)
//   20 u32  count
//   24 u32  how far back the held records go, in ms

import { FIRST_RETRY_MILLIS, HISTORY_SECONDS, LONGEST_RETRY_MILLIS } from './connection.js';
import { columnBuffers, decodeColumns } from '../decode/records.js';

export const RECORDS_VERSION = 1;
export const RECORDS_HEAD_BYTES = 28;
export const GAP_FLAG = 1;
export const FULL_FLAG = 2;
export const NONE_HELD_FLAG = 4;
export const POLL_MILLIS = 200;
// A held answer (a program that stopped answering) counts as lost after this long.
const ANSWER_TIME_LIMIT_MILLIS = 10_000;

const TWO_TO_32 = 4294967296;

export class RecordsAnswerError extends Error {}

// {version, gap, full, run, first, count, heldMillis, records: Uint8Array} of one answer's bytes.
export function readRecordsAnswer(buffer) {
  const view = new DataView(buffer);
  if (buffer.byteLength < RECORDS_HEAD_BYTES) throw new RecordsAnswerError(`a records answer of ${buffer.byteLength} bytes has no whole head`);
  const version = view.getUint8(0);
  const headBytes = view.getUint16(2);
  if (version !== RECORDS_VERSION || headBytes < RECORDS_HEAD_BYTES || headBytes > buffer.byteLength) {
    throw new RecordsAnswerError(`a records answer of version ${version} with a ${headBytes}-byte head`);
  }
  const u64 = (offset) => view.getUint32(offset) * TWO_TO_32 + view.getUint32(offset + 4);
  const flags = view.getUint8(1);
  return {
    version,
    gap: (flags & GAP_FLAG) !== 0,
    full: (flags & FULL_FLAG) !== 0,
    noneHeld: (flags & NONE_HELD_FLAG) !== 0,
    run: u64(4),
    first: u64(12),
    count: view.getUint32(20),
    heldMillis: view.getUint32(24),
    records: new Uint8Array(buffer, headBytes),
  };
}

export class BatchSource {
  // `origin`: the program's, e.g. 'http://127.0.0.1:12345'. onNoHistory(): the program holds no
  // records to give; the source has stopped, and the stream is to be taken instead.
  constructor(origin, post, {
    onNoHistory = () => {},
    fetchFunction = (...a) => globalThis.fetch(...a),
    setTimer = (callback, millis) => setTimeout(callback, millis),
    wallClockMillis = () => Date.now(),
    historySeconds = HISTORY_SECONDS,
  } = {}) {
    this.origin = origin;
    this.post = post;
    this.fetch = fetchFunction;
    this.setTimer = setTimer;
    this.wallClockMillis = wallClockMillis;
    this.historySeconds = historySeconds;
    this.onNoHistory = onNoHistory;
    this.stopped = false;
    this.run = null; // the program run the records come from
    this.after = 0; // the last record number taken
    this.fromStart = false; // a restarted program: take all it holds, not a stretch of time
    this.connections = 0;
    this.lost = true; // no answer since the start or since the last failure
    this.retryMillis = FIRST_RETRY_MILLIS;
  }

  start() {
    this.report('connecting');
    this.poll();
  }

  query() {
    if (this.run !== null) return `after=${this.after}`;
    return this.fromStart ? 'after=0' : `after=0&since=${this.historySeconds}`;
  }

  async poll() {
    let buffer;
    try {
      buffer = await this.ask(`${this.origin}/records?${this.query()}`);
    } catch {
      this.failed();
      return;
    }
    let again = POLL_MILLIS;
    try {
      const answer = readRecordsAnswer(buffer);
      if (answer.noneHeld) {
        this.stopped = true;
        this.onNoHistory();
        return;
      }
      again = this.take(answer) ? 0 : POLL_MILLIS;
    } catch (error) {
      this.post({ type: 'error', message: error.message });
    }
    this.setTimer(() => this.poll(), again);
  }

  async ask(url) {
    const response = await this.fetch(url, { cache: 'no-store', signal: AbortSignal.timeout(ANSWER_TIME_LIMIT_MILLIS) });
    if (!response.ok) throw new Error(`${url}: ${response.status}`);
    return response.arrayBuffer();
  }

  // One answer; true when more records are held after it.
  take(answer) {
    if (this.run !== null && answer.run !== this.run) {
      // Another run of the program: its numbers are not this one's. Start over from all it holds.
      this.run = null;
      this.fromStart = true;
      return true;
    }
    if (this.lost) {
      this.lost = false;
      this.retryMillis = FIRST_RETRY_MILLIS;
      this.connections++;
      this.report('open');
    }
    const newRun = this.run === null;
    if (newRun || answer.gap) this.post({ type: 'open', openedAtMillis: this.wallClockMillis() });
    if (newRun && !this.fromStart) {
      this.post({ type: 'history', heldSeconds: Math.min(this.historySeconds, answer.heldMillis / 1000) });
    }
    this.run = answer.run;
    this.fromStart = false;
    // Taken even when they cannot be decoded: asked again, they would fail again.
    this.after = answer.first + answer.count - 1;
    if (answer.count > 0) {
      const bytes = answer.records.slice();
      const columns = decodeColumns(bytes);
      if (columns.count !== answer.count) throw new RecordsAnswerError(`a records answer said ${answer.count} records and held ${columns.count}`);
      this.post({ type: 'records', bytes: bytes.buffer, columns, messages: answer.count, first: answer.first, run: answer.run }, [bytes.buffer, ...columnBuffers(columns)]);
    }
    return answer.full;
  }

  failed() {
    this.lost = true;
    const wait = this.retryMillis;
    this.retryMillis = Math.min(this.retryMillis * 2, LONGEST_RETRY_MILLIS);
    this.report('waiting', wait);
    this.setTimer(() => this.poll(), wait);
  }

  report(state, retryMillis = 0) {
    this.post({ type: 'state', state, url: this.origin, retryMillis, connections: this.connections });
  }
}
