// The npm `ws` client (pinned in package.json) against the test server built on the WebSocket
// layer. Usage: node node_peer_test.mjs PATH_TO_websocket_peer_server
// Starts the server, runs each check on its own connection, stops the server by its PID.
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { createInterface } from 'node:readline';
import WebSocket from 'ws';

const MIB = 1024 * 1024;
const STEP_MS = 60000;
const FRAME_RECORD = Buffer.from([0, 1, 2, 3, 4, 5, 6, 7, 8]);
const MOUSE_RECORD = Buffer.concat([Buffer.from([4]), Buffer.alloc(40, 0xee)]);

function report(kind, payload) {
  const out = Buffer.alloc(9);
  out[0] = kind;
  out.writeBigUInt64BE(BigInt(payload.length), 1);
  return Buffer.concat([out, createHash('sha1').update(payload).digest()]);
}

function assert(condition, what) {
  if (!condition) throw new Error(`failed: ${what}`);
}

// A connection whose incoming messages and events are queued for the checks to await.
class Client {
  constructor(port, options = {}) {
    this.messages = [];
    this.waiters = [];
    this.pongs = [];
    this.ws = new WebSocket(`ws://127.0.0.1:${port}/stream`, { perMessageDeflate: true, ...options });
    this.ws.on('message', (data, isBinary) => this.push({ data, isBinary }));
    this.ws.on('pong', (data) => this.pongs.push(data));
    this.closed = new Promise((resolve) => this.ws.on('close', (code) => { this.push(null); resolve(code); }));
    this.opened = new Promise((resolve, reject) => {
      this.ws.on('open', resolve);
      this.ws.on('error', reject);
      this.ws.on('unexpected-response', () => reject(new Error('unexpected HTTP response')));
    });
  }
  push(item) {
    const waiter = this.waiters.shift();
    if (waiter) waiter(item); else this.messages.push(item);
  }
  next() {
    if (this.messages.length) return Promise.resolve(this.messages.shift());
    return new Promise((resolve) => this.waiters.push(resolve));
  }
  async expectRecords() {
    const first = await this.next();
    const second = await this.next();
    assert(first.isBinary && first.data.equals(FRAME_RECORD), 'FrameRecord');
    assert(second.isBinary && second.data.equals(MOUSE_RECORD), 'MouseRecord');
  }
  send(data, options) {
    return new Promise((resolve, reject) => this.ws.send(data, options, (e) => (e ? reject(e) : resolve())));
  }
}

async function checkSession(port) {
  const c = new Client(port, { protocol: 'chat' });
  await c.opened;
  assert(c.ws.protocol === '' && c.ws.extensions === '', 'no subprotocol or extension negotiated');
  await c.expectRecords();

  c.ws.ping(Buffer.from('abc'));
  await c.send(Buffer.from('probe'));
  const probe = await c.next();
  // The report of a later message is a barrier: any second pong would have come before it.
  assert(probe.data.equals(report(2, Buffer.from('probe'))), 'probe report');
  assert(c.pongs.length === 1 && c.pongs[0].equals(Buffer.from('abc')), `one pong, got ${c.pongs.length}`);

  const frame = Buffer.alloc(16 * MIB);
  for (let i = 0; i < frame.length; i += 4096) frame[i] = i & 0xff;
  await c.send(frame, { binary: true }); // one frame of exactly 16 MiB
  assert((await c.next()).data.equals(report(2, frame)), '16 MiB frame report');

  const parts = [frame, frame, frame, frame];
  for (let i = 0; i < parts.length; i++) await c.send(parts[i], { binary: true, fin: i === parts.length - 1 });
  assert((await c.next()).data.equals(report(2, Buffer.concat(parts))), '64 MiB message report');

  c.ws.close(1000, 'done');
  const code = await c.closed;
  assert(code === 1006, `closed without a close frame in reply, code ${code}`);
}

async function checkOverLimit(port) {
  const c = new Client(port);
  await c.opened;
  await c.expectRecords();
  const quarter = Buffer.alloc(16 * MIB);
  for (let i = 0; i < 4; i++) c.ws.send(quarter, { binary: true, fin: false });
  c.ws.send(Buffer.from('x'), { binary: true, fin: true });
  assert((await c.next()) === null, 'no answer to a message over 64 MiB');
  assert((await c.closed) === 1006, 'closed without a close frame');
}

async function checkRefusedOrigin(port) {
  const c = new Client(port, { origin: 'https://evil.example' });
  let refused = false;
  try { await c.opened; } catch (e) { refused = !/unexpected HTTP/.test(e.message); }
  assert(refused, 'a foreign origin is closed without any response');
}

async function withTimeout(name, promise) {
  let timer;
  const timeout = new Promise((_, reject) => { timer = setTimeout(() => reject(new Error(`${name} timed out`)), STEP_MS); });
  try { await Promise.race([promise, timeout]); } finally { clearTimeout(timer); }
}

const server = spawn(process.argv[2], [], { stdio: ['ignore', 'pipe', 'inherit'] });
let status = 0;
try {
  const line = await new Promise((resolve) => createInterface({ input: server.stdout }).once('line', resolve));
  const port = Number(line.split(' ')[1]);
  for (const [name, check] of [['session', checkSession], ['message over 64 MiB', checkOverLimit],
                               ['foreign origin', checkRefusedOrigin]]) {
    console.log(`node peer: ${name}`);
    await withTimeout(name, check(port));
  }
  console.log('node peer: all checks passed');
} catch (e) {
  console.error(e);
  status = 1;
} finally {
  process.kill(server.pid);
}
process.exit(status);
