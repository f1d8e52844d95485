import assert from 'node:assert/strict';
import { test } from 'node:test';

import { BatchingReceiver } from '../../viewer/receiver.js';
import { decodeRecord, encodeRecord } from '../../viewer/records.js';
import { Timeline } from '../../viewer/timeline.js';

const frame = (deltaNanos) => encodeRecord({ tag: 0, deltaNanos });
const mouse = (deltaNanos, extra = {}) => encodeRecord({ tag: 4, deltaNanos, dx: 1.5, dy: -2, ...extra });
const message = (bytes) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);

// A receiver on a fake socket; the test flushes by hand, as the timer would.
function receiver() {
  const posted = [];
  const sockets = [];
  class FakeSocket {
    constructor() { sockets.push(this); }
    close() {}
  }
  let flush = null;
  const r = new BatchingReceiver('ws://127.0.0.1:1', (m, transfer) => posted.push({ ...m, transfer }), {
    every: (callback) => { flush = callback; },
    WebSocketClass: FakeSocket,
    setTimer: () => 1,
    clearTimer: () => {},
  });
  r.start();
  const socket = () => sockets.at(-1);
  const send = (...records) => records.forEach((bytes) => socket().onmessage({ data: message(bytes) }));
  return { posted, socket, send, flush: () => flush() };
}

test('records are handed over in batches: their bytes as received and their fields in columns, moved not copied', () => {
  const { posted, socket, send, flush } = receiver();
  socket().onopen();
  const sent = [mouse(1_000_000, { message: 0x0201, mouseData: 7, flags: 1 }), frame(16_000_000), mouse(2_000_000)];
  send(...sent);
  flush();
  flush(); // nothing new: nothing posted
  const batches = posted.filter((m) => m.type === 'records');
  assert.equal(batches.length, 1);
  const [batch] = batches;
  assert.equal(batch.messages, 3);
  assert.deepEqual(new Uint8Array(batch.bytes), Uint8Array.from(sent.flatMap((r) => [...r])));
  assert.ok(batch.transfer.includes(batch.bytes) && batch.transfer.includes(batch.columns.deltaNanos.buffer));
  // The columns put into a timeline give what the records one by one give.
  const byColumns = new Timeline({ mouseCapacity: 8, frameCapacity: 8 });
  byColumns.addColumns(batch.columns);
  const oneByOne = new Timeline({ mouseCapacity: 8, frameCapacity: 8 });
  sent.forEach((bytes) => oneByOne.add(decodeRecord(bytes)));
  assert.deepEqual(byColumns, oneByOne);
});

test('a message that is not one record is reported and left out; the next connection starts after what came before', () => {
  const { posted, socket, send, flush } = receiver();
  socket().onopen();
  send(frame(5), Uint8Array.of(4, 0, 0), mouse(6));
  socket().onmessage({ data: 'text' });
  socket().onclose();
  socket().onopen(); // the retry connects
  send(frame(7));
  flush();
  const kinds = posted.map((m) => m.type);
  assert.deepEqual(kinds.filter((k) => k !== 'state'), ['open', 'error', 'error', 'records', 'open', 'records']);
  const [first, second] = posted.filter((m) => m.type === 'records');
  assert.deepEqual([first.messages, first.columns.count, second.columns.count], [3, 2, 1]);
  assert.match(posted.find((m) => m.type === 'error').message, /MouseRecord \(tag 4\) must be 41 bytes, got 3/);
  assert.deepEqual([...second.columns.deltaNanos], [7]);
});
