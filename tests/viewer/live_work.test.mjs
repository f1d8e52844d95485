import assert from 'node:assert/strict';
import { test } from 'node:test';

import { readCapture } from '../../viewer/decode/capture.js';
import { FRAME_TAG, MOUSE_TAG, RAW_MOUSE_TAG, WM_MOUSEMOVE, decodeColumns, encodeRecord, splitRecords } from '../../viewer/decode/records.js';
import { LiveWork } from '../../viewer/sources/live_work.js';
import { MOUSE_CAPACITY } from '../../viewer/storage/timeline.js';

// `seconds` of a mouse at `rate` (with a hold of `holdMillis` at `holdAt` s) beside 144 frames/s,
// as the receiver posts it: one batch of records.
function batch(seconds, rate, { holdAt = -1, holdMillis = 0, from = 0, raw = false } = {}) {
  const records = [];
  let t = 0;
  let lastMouse = 0;
  let lastFrame = 0;
  let nextFrame = 0;
  for (let i = 0; i < seconds * rate; i++) {
    t += Math.round(1e9 / rate) + (Math.abs(t - holdAt * 1e9) < 0.5e9 / rate ? holdMillis * 1e6 : 0);
    while (nextFrame < t) {
      records.push(encodeRecord({ tag: FRAME_TAG, deltaNanos: nextFrame - lastFrame }));
      lastFrame = nextFrame;
      nextFrame += 6_944_444;
    }
    // With `raw`, the device's report first, as Raw Input has it before the hook.
    if (raw) records.push(encodeRecord({ tag: RAW_MOUSE_TAG, deltaNanos: i === 0 ? 0 : Math.round(1e9 / rate), device: 1, lastX: 1 }));
    records.push(encodeRecord({ tag: MOUSE_TAG, deltaNanos: t - lastMouse, dx: Math.sin(from + i) > 0.3 ? 1 : 0, message: WM_MOUSEMOVE, timeMillis: i }));
    lastMouse = t;
  }
  const bytes = new Uint8Array(records.reduce((n, r) => n + r.length, 0));
  let at = 0;
  for (const r of records) {
    bytes.set(r, at);
    at += r.length;
  }
  return { type: 'records', bytes: bytes.buffer, columns: decodeColumns(bytes), messages: records.length };
}

function startedWork() {
  const posted = [];
  const ticks = [];
  let nowMillis = 0;
  const work = new LiveWork((message) => posted.push(message), { now: () => nowMillis, every: (callback) => ticks.push(callback) });
  work.every(() => work.tick(), 200);
  const tick = () => {
    nowMillis += 200;
    ticks[0]();
    return posted.at(-1);
  };
  work.takeStream({ type: 'open', openedAtMillis: 1 });
  return { work, posted, tick };
}

test('the worker posts a snapshot only when records came, and a status otherwise; saving is a request it answers', async () => {
  const { work, posted, tick } = startedWork();
  work.takeStream(batch(3, 1000, { holdAt: 1.5, holdMillis: 5 }));
  const first = tick();
  assert.equal(first.type, 'snapshot');
  assert.equal(first.snapshot.mouse.total, 3000);
  assert.equal(first.stalls.thresholds[0].count, 1, 'the hold is a stall');
  assert.equal(tick().type, 'status', 'nothing new: no snapshot');
  work.take({ type: 'capture', id: 7 });
  const saved = posted.at(-1);
  assert.equal(saved.id, 7);
  const { segments } = readCapture(new Uint8Array(await saved.blob.arrayBuffer()));
  const mice = [...splitRecords(segments[0].bytes)].filter((r) => r[0] === MOUSE_TAG);
  assert.equal(mice.length, 3000);
});

test('the program\'s notes of the computer standing still mark the live stalls they overlap and are kept in a saved capture', async () => {
  const { work, posted, tick } = startedWork();
  // The program's history from its first record: the records' times on its clock are known.
  work.takeStream({ ...batch(3, 1000, { holdAt: 1.5, holdMillis: 5 }), first: 1 });
  const beside = { atUnixMillis: 1_765_000_000_800, atStreamNanos: 0.8e9, millis: 6 };
  const over = { atUnixMillis: 1_765_000_001_500, atStreamNanos: 1.4995e9, millis: 5.5 };
  const cases = [
    { notes: [beside], marked: false, count: 0 },
    // /status.json gives the last 100 each time: those seen already are not added again.
    { notes: [beside, over], marked: true, count: 1 },
    { notes: [beside, over], marked: true, count: 1 },
  ];
  for (const { notes, marked, count } of cases) {
    work.take({ type: 'stoodStill', notes });
    work.takeStream(batch(0.01, 1000, { from: 3000 }));
    const { stalls } = tick();
    assert.deepEqual([stalls.longest[0].stoodStill, stalls.thresholds[0].stoodStill], [marked, count], JSON.stringify(notes));
  }
  work.take({ type: 'capture', id: 8 });
  const saved = readCapture(new Uint8Array(await posted.at(-1).blob.arrayBuffer()));
  assert.deepEqual([saved.version, saved.stoodStill], [4, [beside, over]]);
  // A page that joined later: its first records count from ones it never received, so the notes
  // cannot be placed and mark nothing.
  const later = startedWork();
  later.work.takeStream({ ...batch(3, 1000, { holdAt: 1.5, holdMillis: 5 }), first: 5000 });
  later.work.take({ type: 'stoodStill', notes: [over] });
  assert.deepEqual(later.tick().stalls.longest.map((s) => s.stoodStill), [false]);
});

test('an interval that spans records the program dropped at its hand-off leaves the live stalls, once its record has come', () => {
  const { work, tick } = startedWork();
  // The hold after the report at 1.5 s stands in for 5 records dropped: the next is stamped 1.506 s.
  const run = { kind: 'mouse', records: 5, sinceStreamNanos: 1.5e9, atStreamNanos: 1.506e9 };
  work.take({ type: 'dropRuns', runs: [run] });
  work.takeStream({ ...batch(3, 1000, { holdAt: 1.5, holdMillis: 5 }), first: 1 });
  assert.equal(tick().stalls.thresholds[0].count, 1, 'asked before its record came: not yet found');
  work.take({ type: 'dropRuns', runs: [run] });
  work.takeStream(batch(0.01, 1000, { from: 3000 }));
  const { stalls, snapshot } = tick();
  assert.deepEqual([stalls.thresholds[0].count, stalls.longest.length], [0, 0]);
  assert.ok(snapshot.mouse.intervalMicros.max < 2000, `${snapshot.mouse.intervalMicros.max} µs: the interval left out of the figures`);
});

test('a chosen stall stays on the interval plot while the window moves on and the rings wrap', () => {
  const { work, tick } = startedWork();
  work.takeStream(batch(3, 8000, { holdAt: 1.5, holdMillis: 4 }));
  const { stalls } = tick();
  const [stall] = stalls.longest;
  work.take({ type: 'focus', stall: { index: stall.index, millis: stall.millis } });
  const chosen = tick().focus.series;
  assert.ok(chosen.high.some((micros) => micros > 4000), 'the plot shows the stall');
  // More than the mouse ring holds: the stall's records are gone from the timeline.
  for (let sent = 0; sent < MOUSE_CAPACITY; sent += 80_000) work.takeStream(batch(10, 8000, { from: sent }));
  const later = tick();
  assert.ok(later.snapshot.mouse.total > MOUSE_CAPACITY + 24_000);
  assert.deepEqual(later.focus.series, chosen);
  work.take({ type: 'focus', stall: null });
  assert.equal(tick().focus, null);
});

test('after a reconnect the devices panel covers the same stretch of the stream as the other panels', () => {
  const { work, tick } = startedWork();
  work.takeStream(batch(20, 1000, { raw: true }));
  // The program again 8 s later, for 1 s: the window's 10 s hold 1 s of each connection.
  work.takeStream({ type: 'open', openedAtMillis: 28_001 });
  work.takeStream(batch(1, 1000, { raw: true }));
  const { snapshot, devices } = tick();
  const [device] = devices.devices;
  assert.ok(Math.abs(device.reports - snapshot.mouse.count) <= 2, `${device.reports} reports beside ${snapshot.mouse.count} mouse records`);
});
