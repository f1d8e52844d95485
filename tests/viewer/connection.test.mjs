import assert from 'node:assert/strict';
import { test } from 'node:test';

import { DEFAULT_STREAM_URL, StreamConnection, defaultStreamUrl, servingProgram, streamUrl } from '../../viewer/sources/connection.js';

test('the stream address comes from ?ws= when that is a WebSocket URL', () => {
  const cases = [
    ['', { url: DEFAULT_STREAM_URL }],
    ['?ws=ws://127.0.0.1:4000', { url: 'ws://127.0.0.1:4000/' }],
    ['?x=1&ws=wss%3A%2F%2Flocalhost%3A9%2Fa', { url: 'wss://localhost:9/a' }],
    ['?ws=http://127.0.0.1:4000', { url: DEFAULT_STREAM_URL, error: 'ignored ?ws=http://127.0.0.1:4000: not a ws:// or wss:// address' }],
    ['?ws=nonsense', { url: DEFAULT_STREAM_URL, error: 'ignored ?ws=nonsense: not a ws:// or wss:// address' }],
  ];
  for (const [search, expected] of cases) assert.deepEqual(streamUrl(search), expected, search);
  assert.deepEqual(streamUrl('', 'ws://localhost:9'), { url: 'ws://localhost:9' });
  assert.deepEqual(streamUrl('?ws=ws://127.0.0.1:4000', 'ws://localhost:9'), { url: 'ws://127.0.0.1:4000/' });
});

test('served by the program, the page streams from its own host and port; from anywhere else, from 12345', async () => {
  const answers = [
    [async () => ({ ok: true, json: async () => ({ product: 'vantrel', version: '1.2.3' }) }), { product: 'vantrel', version: '1.2.3' }],
    [async () => ({ ok: false, json: async () => ({}) }), null], // scripts/view's server: 404
    [async () => ({ ok: true, json: async () => ({ product: 'other' }) }), null],
    [async () => ({ ok: true, json: async () => { throw new SyntaxError('not JSON'); } }), null],
    [async () => { throw new TypeError('Failed to fetch'); }, null], // opened as a file
  ];
  for (const [fetchFunction, expected] of answers) assert.deepEqual(await servingProgram(fetchFunction), expected);
  const page = new URL('http://localhost:4567/?x=1');
  assert.equal(defaultStreamUrl(page, { product: 'vantrel', version: '1.2.3' }), 'ws://localhost:4567');
  assert.equal(defaultStreamUrl(page, null), DEFAULT_STREAM_URL);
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
