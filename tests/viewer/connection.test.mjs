import assert from 'node:assert/strict';
import { test } from 'node:test';

import { DEFAULT_STREAM_URL, StreamConnection, streamUrl } from '../../viewer/connection.js';

test('the stream address comes from ?ws= when that is a WebSocket URL', () => {
  const cases = [
    ['', { url: DEFAULT_STREAM_URL }],
    ['?ws=ws://127.0.0.1:4000', { url: 'ws://127.0.0.1:4000/' }],
    ['?x=1&ws=wss%3A%2F%2Flocalhost%3A9%2Fa', { url: 'wss://localhost:9/a' }],
    ['?ws=http://127.0.0.1:4000', { url: DEFAULT_STREAM_URL, error: 'ignored ?ws=http://127.0.0.1:4000: not a ws:// or wss:// address' }],
    ['?ws=nonsense', { url: DEFAULT_STREAM_URL, error: 'ignored ?ws=nonsense: not a ws:// or wss:// address' }],
  ];
  for (const [search, expected] of cases) assert.deepEqual(streamUrl(search), expected, search);
});

test('after a loss the retries wait twice as long each time, up to 4 s, and start over once connected', () => {
  const sockets = [];
  class FakeSocket {
    constructor(url) { this.url = url; sockets.push(this); }
    close() {}
  }
  const waits = [];
  let pending = null;
  const states = [];
  const connection = new StreamConnection('ws://127.0.0.1:1', { onRecord() {}, onState: (s) => states.push(s.state) }, {
    WebSocketClass: FakeSocket,
    setTimer: (callback, millis) => { waits.push(millis); pending = callback; return 1; },
    clearTimer: () => { pending = null; },
  });
  connection.start();
  for (let i = 0; i < 7; i++) {
    sockets.at(-1).onclose();
    pending();
  }
  assert.deepEqual(waits, [250, 500, 1000, 2000, 4000, 4000, 4000]);
  sockets.at(-1).onopen();
  sockets.at(-1).onclose();
  assert.equal(waits.at(-1), 250);
  assert.equal(connection.connections, 1);
  assert.deepEqual(states.slice(0, 3), ['connecting', 'waiting', 'connecting']);
  connection.stop();
  assert.equal(pending, null);
  assert.equal(states.at(-1), 'stopped');
});
