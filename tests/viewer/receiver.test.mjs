import assert from 'node:assert/strict';
import { test } from 'node:test';

import { readCapture, captureParts } from '../../viewer/decode/capture.js';
import { LiveCapture } from '../../viewer/storage/live_capture.js';
import { BatchingReceiver } from '../../viewer/sources/receiver.js';
import { decodeRecord, encodeRecord, splitRecords } from '../../viewer/decode/records.js';
import { analyze } from '../../viewer/analysis/statistics.js';
import { Timeline } from '../../viewer/storage/timeline.js';

const frame = (deltaNanos) => encodeRecord({ tag: 0, deltaNanos });
const mouse = (deltaNanos, extra = {}) => encodeRecord({ tag: 4, deltaNanos, dx: 1.5, dy: -2, ...extra });
const message = (bytes) => bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);

// A receiver on a fake socket; the test flushes by hand, as the timer would.
function receiver(wallClockMillis = () => 0) {
  const posted = [];
  const sockets = [];
  class FakeSocket {
    constructor(url) {
      this.url = url;
      sockets.push(this);
    }
    close() {}
  }
  let flush = null;
  const r = new BatchingReceiver('ws://127.0.0.1:1', (m, transfer) => posted.push({ ...m, transfer }), {
    every: (callback) => { flush = callback; },
    wallClockMillis,
    WebSocketClass: FakeSocket,
    setTimer: (callback) => { callback(); return 1; }, // retries at once
    clearTimer: () => {},
  });
  r.start();
  const socket = () => sockets.at(-1);
  const send = (...records) => records.forEach((bytes) => socket().onmessage({ data: message(bytes) }));
  return { posted, socket, send, flush: () => flush(), asked: () => sockets.map((x) => x.url) };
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
  assert.deepEqual(kinds.filter((k) => k !== 'state'), ['history', 'open', 'error', 'error', 'records', 'open', 'records']);
  const [first, second] = posted.filter((m) => m.type === 'records');
  assert.deepEqual([first.messages, first.columns.count, second.columns.count], [3, 2, 1]);
  assert.match(posted.find((m) => m.type === 'error').message, /MouseRecord \(tag 4\) must be 41 bytes, got 3/);
  assert.deepEqual([...second.columns.deltaNanos], [7]);
});

test('a reconnect keeps the earlier records: the break is marked, each kind\'s first delta after it is no interval', () => {
  let wallMillis = 1_765_000_000_000;
  const { posted, socket, send, flush, asked } = receiver(() => wallMillis);
  const live = new LiveCapture({ timeline: new Timeline({ mouseCapacity: 1 << 10, frameCapacity: 1 << 8 }) });
  const deliver = () => { flush(); posted.splice(0).forEach((m) => live.take(m, 0)); };
  // First connection: 1 s of frames every 10 ms, a mouse event after each (placed midway).
  socket().onopen();
  for (let i = 0; i < 100; i++) send(frame(10e6), mouse(i === 0 ? 123 : 10e6));
  deliver();
  socket().onclose();
  // 3 s later the server is back; each kind's first delta counts from records this page never
  // saw (a second, here); the mouse comes first this time.
  wallMillis += 3000;
  socket().onclose(); // the first retry fails too
  socket().onopen();
  for (let i = 0; i < 100; i++) send(mouse(i === 0 ? 1e9 : 10e6), frame(i === 0 ? 1e9 : 10e6));
  deliver();

  // The first connection asks for the program's last minute, the next ones for what came since
  // records last came, in whole seconds rounded up.
  assert.deepEqual(asked(), ['ws://127.0.0.1:1/?history=60', 'ws://127.0.0.1:1/?history=1', 'ws://127.0.0.1:1/?history=3']);
  const { timeline, store } = live;
  assert.deepEqual([timeline.mouseCount, timeline.frameCount], [200, 200]);
  const s = analyze(timeline, 60e9);
  // Every interval shown is 10 ms: the two first deltas are left out, nothing spans the break.
  assert.deepEqual([s.mouse.intervalMicros.count, s.mouse.intervalMicros.min, s.mouse.intervalMicros.max], [198, 10e3, 10e3]);
  assert.deepEqual([s.frames.intervalMillis.count, s.frames.intervalMillis.min, s.frames.intervalMillis.max], [198, 10, 10]);
  // The first connection spans 0 to 995 ms; the second opened 3 s after the first, and begins
  // with its first mouse event, its first frame midway to the next.
  assert.deepEqual(timeline.breakNanos(), [3e9]);
  const times = (array, from, to) => [...array.subarray(from, to)];
  assert.deepEqual(times(timeline.frameNanos, 99, 101), [990e6, 3005e6]);
  assert.deepEqual(times(timeline.mouseNanos, 99, 101), [995e6, 3e9]);
  assert.ok(timeline.mouseNanos.subarray(0, 200).every((t, i, all) => i === 0 || t >= all[i - 1]), 'mouse times go forward');
  // Sent to another thread and made a Timeline again, it goes on where it was.
  const copy = Timeline.revive(structuredClone(timeline));
  assert.deepEqual(analyze(copy, 60e9), analyze(timeline, 60e9));
  // The capture holds both connections, with when each opened.
  const saved = readCapture(Uint8Array.from(captureParts(store.segments()).flatMap((p) => [...p])));
  assert.deepEqual(saved.segments.map((seg) => [seg.openedAtMillis, seg.records]), [[wallMillis - 3000, 200], [wallMillis, 200]]);
  assert.deepEqual([...splitRecords(saved.segments[1].bytes)][0], mouse(1e9));
});
