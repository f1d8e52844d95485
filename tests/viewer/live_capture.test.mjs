import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CaptureStore } from '../../viewer/storage/capture_store.js';
import { ERROR_CLEAR_MILLIS, LiveCapture, QUIET_MILLIS } from '../../viewer/storage/live_capture.js';
import { decodeColumns, encodeRecord } from '../../viewer/decode/records.js';

const URL = 'ws://127.0.0.1:9/';
const batch = (count) => {
  const bytes = new Uint8Array(count * 9);
  for (let i = 0; i < count; i++) bytes.set(encodeRecord({ tag: 0, deltaNanos: 16e6 }), i * 9);
  return { type: 'records', bytes: bytes.buffer, columns: decodeColumns(bytes), messages: count };
};
const state = (s, connections = 1) => ({ type: 'state', state: s, url: URL, retryMillis: 500, connections });

test('the status says when a connected stream goes quiet, and stops saying it when records come again', () => {
  const live = new LiveCapture();
  const steps = [
    // [message or null, at ms, status state, status text]
    [state('connecting', 0), 0, 'connecting', `connecting to ${URL}`],
    [{ type: 'open', openedAtMillis: 1 }, 0, 'connecting', `connecting to ${URL}`],
    [state('open'), 0, 'open', `connected to ${URL}`],
    [null, QUIET_MILLIS - 1, 'open', `connected to ${URL}`],
    [null, QUIET_MILLIS, 'quiet', `connected to ${URL}, no records for 2 s`],
    [batch(3), 2500, 'open', `connected to ${URL}`],
    [null, 2500 + 3400, 'quiet', `connected to ${URL}, no records for 3 s`],
    [batch(1), 6000, 'open', `connected to ${URL}`],
    // A lost connection is said as such, however long it has been quiet.
    [state('waiting'), 20_000, 'waiting', `no connection to ${URL}; retrying in 0.50 s`],
    [{ type: 'open', openedAtMillis: 2 }, 21_000, 'waiting', `no connection to ${URL}; retrying in 0.50 s`],
    [state('open', 2), 21_000, 'open', `connected to ${URL} (reconnected 1×)`],
  ];
  for (const [message, at, expectedState, text] of steps) {
    if (message) live.take(message, at);
    assert.deepEqual(live.status(at), { state: expectedState, text }, `at ${at} ms`);
  }
});

test('the decode-error banner clears when a new connection opens, or once good records have come for a while after the last bad message', () => {
  const live = new LiveCapture();
  const bad = (text) => ({ type: 'error', message: text });
  live.take({ type: 'open', openedAtMillis: 1 }, 0);
  live.take(bad('first'), 100);
  live.take(bad('second'), 200);
  assert.equal(live.errorText(200), '2 message(s) could not be decoded and were skipped; the last: second');
  // No good record since: the cause may still be there, however long ago.
  assert.notEqual(live.errorText(200 + 10 * ERROR_CLEAR_MILLIS), '');
  live.take(batch(1), 300);
  assert.notEqual(live.errorText(200 + ERROR_CLEAR_MILLIS - 1), '');
  assert.equal(live.errorText(200 + ERROR_CLEAR_MILLIS), '');
  // A new one counts from 1 again; a reconnect clears it at once.
  live.take(bad('third'), 20_000);
  assert.equal(live.errorText(20_000), '1 message(s) could not be decoded and were skipped; the last: third');
  live.take({ type: 'open', openedAtMillis: 2 }, 20_001);
  assert.equal(live.errorText(20_001), '');
  assert.equal(live.decodeErrors, 3);
});

test('the store\'s note: what it holds of its limit, how long that lasts at the recent rate, what it dropped', () => {
  const live = new LiveCapture({ store: new CaptureStore(4 << 20) });
  live.take({ type: 'open', openedAtMillis: 1 }, 0);
  assert.equal(live.holdingText(0), 'held 0.0 MiB of 4.0 MiB');
  // A quarter of a MiB (less 1 byte) every 250 ms: the 4 MiB last 4 s; 11 s of it fill the store
  // and drop the oldest 7 MiB.
  const quarter = batch(29_127);
  for (let at = 0; at < 11_000; at += 250) live.take(quarter, at);
  assert.equal(live.holdingText(10_750), 'held 4.0 MiB of 4.0 MiB, 0:04 at this rate; full: the oldest 815,556 records (7.0 MiB) dropped');
});
