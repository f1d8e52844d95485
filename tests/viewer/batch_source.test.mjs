import assert from 'node:assert/strict';
import { test } from 'node:test';

import { BatchSource, FULL_FLAG, GAP_FLAG, NONE_HELD_FLAG, POLL_MILLIS, RECORDS_HEAD_BYTES, readRecordsAnswer } from '../../viewer/sources/batch_source.js';
import { LiveCapture } from '../../viewer/storage/live_capture.js';
import { BatchingReceiver } from '../../viewer/sources/receiver.js';
import { encodeRecord } from '../../viewer/decode/records.js';
import { analyze } from '../../viewer/analysis/statistics.js';

const mouse = (n) => encodeRecord({ tag: 4, deltaNanos: 125_000, dx: 1, timeMillis: n });
const frame = () => encodeRecord({ tag: 0, deltaNanos: 6_944_444 });

// An answer as the program lays it out.
function answer({ run = 1_765_000_000_000, first, records = [], flags = 0, heldMillis = 60_000 }) {
  const body = records.reduce((n, r) => n + r.byteLength, 0);
  const bytes = new Uint8Array(RECORDS_HEAD_BYTES + body);
  const view = new DataView(bytes.buffer);
  view.setUint8(0, 1);
  view.setUint8(1, flags);
  view.setUint16(2, RECORDS_HEAD_BYTES);
  view.setBigUint64(4, BigInt(run));
  view.setBigUint64(12, BigInt(first));
  view.setUint32(20, records.length);
  view.setUint32(24, heldMillis);
  let offset = RECORDS_HEAD_BYTES;
  for (const r of records) {
    bytes.set(r, offset);
    offset += r.byteLength;
  }
  return bytes.buffer;
}

// A source whose requests the test answers one by one, in order, and whose timers it runs.
function source() {
  const posted = [];
  const asked = [];
  const timers = [];
  const s = new BatchSource('http://127.0.0.1:9', (m) => posted.push(m), {
    fetchFunction: (url) => new Promise((resolve, reject) => asked.push({ url, resolve, reject })),
    setTimer: (callback, millis) => timers.push({ callback, millis }),
    wallClockMillis: () => 1000 + posted.length,
  });
  s.start();
  const settle = () => new Promise((resolve) => setImmediate(resolve));
  // Answers the pending request, lets the source take it, and says how soon it asks again.
  const reply = async (body, status = 200) => {
    const request = asked.shift();
    if (status === 'lost') request.reject(new TypeError('Failed to fetch'));
    else request.resolve({ ok: status === 200, status, arrayBuffer: async () => body });
    await settle();
    const timer = timers.shift();
    timer.callback();
    return { url: request.url, nextMillis: timer.millis };
  };
  return { posted, asked, reply };
}

const types = (posted) => posted.map((m) => (m.type === 'state' ? `state:${m.state}:${m.connections}` : m.type === 'records' ? `records:${m.first}+${m.messages}` : m.type));

test('an answer is read from its head: flags, the run, the first number, the count and the held time', () => {
  const a = readRecordsAnswer(answer({ first: 2 ** 40 + 3, records: [mouse(1), frame()], flags: GAP_FLAG | FULL_FLAG, heldMillis: 42_500 }));
  assert.deepEqual({ ...a, records: a.records.byteLength }, { version: 1, gap: true, full: true, noneHeld: false, run: 1_765_000_000_000, first: 2 ** 40 + 3, count: 2, heldMillis: 42_500, records: 50 });
  for (const [name, bytes] of [
    ['short head', new ArrayBuffer(RECORDS_HEAD_BYTES - 1)],
    ['another version', (() => { const b = answer({ first: 1 }); new DataView(b).setUint8(0, 2); return b; })()],
    ['head longer than the answer', (() => { const b = answer({ first: 1 }); new DataView(b).setUint16(2, 64); return b; })()],
  ]) assert.throws(() => readRecordsAnswer(bytes), /records answer/, name);
});

test('the source asks for the past first, then for each record after the last it took, at once while answers come back full', async () => {
  const { posted, reply } = source();
  assert.deepEqual(await reply(answer({ first: 1, records: [mouse(0), mouse(1)], flags: FULL_FLAG, heldMillis: 12_400 })),
    { url: 'http://127.0.0.1:9/records?after=0&since=60', nextMillis: 0 });
  assert.deepEqual(await reply(answer({ first: 3, records: [frame(), mouse(2)] })), { url: 'http://127.0.0.1:9/records?after=2', nextMillis: POLL_MILLIS });
  assert.deepEqual(await reply(answer({ first: 5 })), { url: 'http://127.0.0.1:9/records?after=4', nextMillis: POLL_MILLIS });
  assert.equal((await reply(answer({ first: 5, records: [mouse(3)] }))).url, 'http://127.0.0.1:9/records?after=4');
  assert.deepEqual(types(posted), ['state:connecting:0', 'state:open:1', 'open', 'history', 'records:1+2', 'records:3+2', 'records:5+1']);
  assert.equal(posted.find((m) => m.type === 'history').heldSeconds, 12.4);
  // What the source posts is what the WebSocket receiver posts: a live capture takes it the same way.
  const live = new LiveCapture();
  for (const m of posted) live.take(m, 0);
  assert.deepEqual([live.received, live.opens, live.timeline.mouseCount, live.timeline.frameCount, live.store.records], [5, 1, 4, 1, 5]);
  assert.equal(live.historyText(), "first segment: from the program's last 12 s");
});

test('segments: a gap and a restarted program each start one; a lost answer is retried without one, and asks again from the same number', async () => {
  const { posted, reply } = source();
  await reply(answer({ first: 1, records: [mouse(0)] }));
  // The program let go of records 2 to 9 before the page asked: a new segment from 10.
  await reply(answer({ first: 10, records: [mouse(9)], flags: GAP_FLAG }));
  // Lost twice (the back-off doubles), then the same run answers from where it was.
  assert.deepEqual(await reply(null, 'lost'), { url: 'http://127.0.0.1:9/records?after=10', nextMillis: 250 });
  assert.deepEqual(await reply(null, 503), { url: 'http://127.0.0.1:9/records?after=10', nextMillis: 500 });
  assert.equal((await reply(answer({ first: 11, records: [mouse(10)] }))).url, 'http://127.0.0.1:9/records?after=10');
  // A restarted program: its numbers are its own. The answer to the old number is set aside and
  // everything the new run holds is asked for, in a segment of its own.
  assert.deepEqual(await reply(answer({ run: 1_765_000_999_000, first: 12 })), { url: 'http://127.0.0.1:9/records?after=11', nextMillis: 0 });
  assert.equal((await reply(answer({ run: 1_765_000_999_000, first: 1, records: [mouse(0), mouse(1)] }))).url, 'http://127.0.0.1:9/records?after=0');
  assert.equal((await reply(answer({ run: 1_765_000_999_000, first: 3 }))).url, 'http://127.0.0.1:9/records?after=2');
  assert.deepEqual(types(posted), [
    'state:connecting:0', 'state:open:1', 'open', 'history', 'records:1+1', 'open', 'records:10+1',
    'state:waiting:1', 'state:waiting:1', 'state:open:2', 'records:11+1', 'open', 'records:1+2',
  ]);
});

test('a program that holds no history hands the page over to the stream', async () => {
  let handedOver = 0;
  const asked = [];
  const s = new BatchSource('http://127.0.0.1:9', () => {}, {
    fetchFunction: async (url) => { asked.push(url); return { ok: true, arrayBuffer: async () => answer({ first: 5, flags: GAP_FLAG | NONE_HELD_FLAG }) }; },
    setTimer: () => assert.fail('no further request'),
    onNoHistory: () => handedOver++,
  });
  s.start();
  await new Promise((resolve) => setImmediate(resolve));
  assert.deepEqual([asked.length, handedOver], [1, 1]);
});

test('records that cannot be decoded are reported once and passed over', async () => {
  const { posted, reply } = source();
  const unknown = new Uint8Array(9);
  unknown[0] = 9;
  await reply(answer({ first: 1, records: [mouse(0), unknown] }));
  assert.equal((await reply(answer({ first: 3, records: [mouse(1)] }))).url, 'http://127.0.0.1:9/records?after=2');
  assert.deepEqual(types(posted), ['state:connecting:0', 'state:open:1', 'open', 'history', 'error', 'records:3+1']);
});

test('the same records give the same run either way: timeline, figures and what is saved', async () => {
  // Two seconds of a 1 kHz mouse with jitter and sub-pixel motion, and frames at 144/s, in the
  // order the program emits them.
  const records = [];
  let mouseAt = 0;
  let frameAt = 0;
  let lastMouse = 0;
  let lastFrame = 0;
  for (let i = 0; mouseAt < 2e9; i++) {
    mouseAt = i * 1e6 + ((i * 7919) % 40) * 1e3;
    while (frameAt + 6_944_444 <= mouseAt) {
      frameAt += 6_944_444;
      records.push(encodeRecord({ tag: 0, deltaNanos: frameAt - lastFrame }));
      lastFrame = frameAt;
    }
    records.push(encodeRecord({ tag: 4, deltaNanos: mouseAt - lastMouse, dx: Math.sin(i / 50) * 3.25, dy: 0.5, timeMillis: i }));
    lastMouse = mouseAt;
  }
  const byBatches = new LiveCapture();
  const { posted, reply } = source();
  await reply(answer({ first: 1, records: records.slice(0, 1000), flags: FULL_FLAG }));
  await reply(answer({ first: 1001, records: records.slice(1000) }));
  posted.forEach((m) => byBatches.take(m, 0));

  const byStream = new LiveCapture();
  const sockets = [];
  let flush;
  const receiver = new BatchingReceiver('ws://127.0.0.1:9', (m) => byStream.take(m, 0), {
    every: (callback) => { flush = callback; },
    wallClockMillis: () => 1000,
    WebSocketClass: class { constructor() { sockets.push(this); } close() {} },
    setTimer: () => 1,
    clearTimer: () => {},
  });
  receiver.start();
  sockets[0].onopen();
  records.forEach((r, i) => {
    sockets[0].onmessage({ data: r.buffer });
    if (i % 400 === 0) flush();
  });
  flush();

  assert.deepEqual(analyze(byBatches.timeline), analyze(byStream.timeline));
  const saved = (live) => live.store.segments().map((s) => Buffer.concat(s.parts.map((p) => Buffer.from(p))));
  assert.deepEqual(saved(byBatches), saved(byStream));
  assert.equal(byBatches.store.records, records.length);
});
