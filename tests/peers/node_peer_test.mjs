// The npm `ws` client (pinned in package.json) against vantrel-synth, the program's server fed by
// a synthetic producer. Usage: node node_peer_test.mjs PATH_TO_vantrel-synth
// Starts the synth on a free port, runs each check on its own connection, stops the synth by its PID.
import { spawn } from 'node:child_process';
import { createInterface } from 'node:readline';
import WebSocket from 'ws';

const MIB = 1024 * 1024;
const STEP_MS = 60000;
const FRAME_TAG = 0;
const MOUSE_TAG = 4;
const SEQUENCE_OFFSET = 29; // the MouseRecord's time field, which carries the synth's sequence number

function assert(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
}

// A connection that checks every message as it arrives (a binary record, MouseRecords in unbroken
// sequence) and lets the checks wait for records, pongs and the end.
class Client {
  constructor(url, protocols = [], options = {}) {
    this.mice = 0;
    this.frames = 0;
    this.sequence = null;
    this.fault = null;
    this.pongs = new Map();
    this.waiters = [];
    // Compression offered; the closing handshake waits for the server however long the step allows.
    this.ws = new WebSocket(url, protocols, { perMessageDeflate: true, closeTimeout: 10 * STEP_MS, ...options });
    this.ws.on('message', (data, isBinary) => {
      try {
        this.check(data, isBinary);
      } catch (e) {
        this.fault ??= e;
      }
      this.wake();
    });
    this.ws.on('pong', (data) => {
      this.pongs.set(data.toString(), (this.pongs.get(data.toString()) ?? 0) + 1);
      this.wake();
    });
    this.closed = new Promise((resolve) => this.ws.on('close', (code) => resolve(code)));
    this.opened = new Promise((resolve, reject) => {
      this.ws.on('open', resolve);
      this.ws.on('error', reject);
    });
  }
  check(data, isBinary) {
    assert(isBinary, 'a text message');
    if (data[0] === FRAME_TAG) {
      assert(data.length === 9, `FrameRecord of ${data.length} bytes`);
      this.frames++;
      return;
    }
    assert(data[0] === MOUSE_TAG && data.length === 41, `record ${data.toString('hex')}`);
    const sequence = data.readUInt32BE(SEQUENCE_OFFSET);
    if (this.sequence !== null) assert(sequence === (this.sequence + 1) % 2 ** 32, `${sequence} after ${this.sequence}`);
    this.sequence = sequence;
    this.mice++;
  }
  wake() {
    for (const waiter of this.waiters.splice(0)) waiter();
  }
  // Resolves once `condition()` holds; rejects when a message failed its check.
  async until(condition) {
    while (!condition()) await new Promise((resolve) => this.waiters.push(resolve));
    if (this.fault) throw this.fault;
  }
  async take(mice) {
    const target = this.mice + mice;
    await this.until(() => this.mice >= target || this.fault);
  }
  send(data, options) {
    return new Promise((resolve, reject) => this.ws.send(data, options, (e) => (e ? reject(e) : resolve())));
  }
}

async function checkSubprotocolDeclined(url) {
  const c = new Client(url, ['chat']);
  let response = null;
  c.ws.on('upgrade', (res) => { response = res; });
  const error = await c.opened.then(() => null, (e) => e);
  // The server accepts the handshake without taking the subprotocol; this client then gives up.
  assert(response?.statusCode === 101, `status ${response?.statusCode}`);
  assert(response.headers['sec-websocket-protocol'] === undefined, 'no subprotocol in the response');
  assert(/Server sent no subprotocol/.test(error?.message), `client verdict: ${error?.message}`);
}

async function checkSession(url) {
  const c = new Client(url);
  await c.opened;
  assert(c.ws.protocol === '' && c.ws.extensions === '', 'no extension negotiated');
  await c.take(100);

  // After each of these messages, a ping of its own; the next ping's pong is a barrier for a
  // second pong to the one before, as the server answers in order.
  const frame = Buffer.alloc(16 * MIB);
  for (let i = 0; i < frame.length; i += 4096) frame[i] = i & 0xff;
  const messages = [
    ['nothing', []],
    ['text', [['h\u00e9llo \u2713 '.repeat(1000), { binary: false }]]],
    ['frame of 16 MiB', [[frame, { binary: true }]]], // one frame at the limit
    ['64 MiB in four fragments', [0, 1, 2, 3].map((i) => [frame, { binary: true, fin: i === 3 }])],
  ];
  for (const [name, frames] of messages) {
    for (const [data, options] of frames) await c.send(data, options);
    c.ws.ping(Buffer.from(`after ${name}`));
  }
  c.ws.ping(Buffer.from('barrier'));
  await c.until(() => c.pongs.has('barrier') || c.fault);
  for (const ping of messages.map(([name]) => `after ${name}`)) assert(c.pongs.get(ping) === 1, `one pong ${ping}, got ${c.pongs.get(ping)}`);

  await c.take(100);
  assert(c.frames > 0, 'no FrameRecords');
  // The server ends the connection on the client's close, without a close of its own.
  c.ws.close(1000, 'done');
  const code = await c.closed;
  assert(code === 1006, `closed without a close frame in reply, code ${code}`);
}

async function checkOverLimit(url, parts) {
  const c = new Client(url);
  await c.opened;
  await c.take(10);
  for (const [data, options] of parts) c.ws.send(data, options, () => {}); // may fail once the server has gone
  assert((await c.closed) === 1006, 'closed without a close frame');
  if (c.fault) throw c.fault;
}

async function checkRefusedOrigin(url) {
  const c = new Client(url, [], { origin: 'https://evil.example' });
  let response = null;
  c.ws.on('unexpected-response', (req, res) => { response = res; });
  const error = await c.opened.then(() => null, (e) => e);
  assert(error !== null && response === null, 'a foreign origin is closed without any response');
}

async function withTimeout(name, promise) {
  let timer;
  const timeout = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${name} timed out`)), STEP_MS); });
  try { await Promise.race([promise, timeout]); } finally { clearTimeout(timer); }
}

const synth = spawn(process.argv[2], ['--port', '0', '--rate', '1000', '--frame-rate', '60'],
                    { stdio: ['ignore', 'pipe', 'inherit'] });
let status = 0;
try {
  const line = await new Promise((resolve) => createInterface({ input: synth.stdout }).once('line', resolve));
  assert(line.includes('ws://127.0.0.1:'), line);
  const url = line.slice(line.indexOf('ws://')).trim() + 'stream';
  const quarter = Buffer.alloc(16 * MIB);
  const checks = [
    ['subprotocol declined', checkSubprotocolDeclined],
    ['session', checkSession],
    ['frame over 16 MiB', (u) => checkOverLimit(u, [[Buffer.alloc(16 * MIB + 1), { binary: true }]])],
    ['message over 64 MiB', (u) => checkOverLimit(u, [...Array(4).fill([quarter, { binary: true, fin: false }]),
                                                      [Buffer.from('x'), { binary: true, fin: true }]])],
    ['foreign origin', checkRefusedOrigin],
  ];
  for (const [name, check] of checks) {
    console.log(`node peer: ${name}`);
    await withTimeout(name, check(url));
  }
  console.log('node peer: all checks passed');
} catch (e) {
  console.error(e);
  status = 1;
} finally {
  synth.kill();
}
process.exit(status);
