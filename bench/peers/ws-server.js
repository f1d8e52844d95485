'use strict';
// Node's `ws` server streaming the benchmark's records, for comparison with vantrel-synth.
// Note: `ws` sets TCP_NODELAY on every connection by itself (WebSocket#setSocket).
//
// usage: node ws-server.js --port P [--rate R] [--frame-rate F]   (R = 0: as fast as clients take them)

const { WebSocketServer } = require('ws');

const options = { port: 0, rate: 1000, frameRate: 0 };
for (let i = 2; i + 1 < process.argv.length; i += 2) {
  const value = Number(process.argv[i + 1]);
  if (process.argv[i] === '--port') options.port = value;
  else if (process.argv[i] === '--rate') options.rate = value;
  else if (process.argv[i] === '--frame-rate') options.frameRate = value;
}
if (!options.port) {
  console.error('usage: node ws-server.js --port P [--rate R] [--frame-rate F]');
  process.exit(2);
}

// A paced producer lets a client fall this far behind before it waits for it; an unpaced
// one waits as soon as a socket stops taking data.
const backlogLimit = options.rate > 0 ? 64 * 1024 : 1;

const server = new WebSocketServer({ host: '127.0.0.1', port: options.port, perMessageDeflate: false });
server.on('connection', (socket) => {
  socket.on('error', () => {});
  if (options.rate <= 0 && !unpacedRunning) {
    unpacedRunning = true;
    setImmediate(runUnpaced);
  }
});
let unpacedRunning = false;

// process.hrtime.bigint() reads CLOCK_MONOTONIC on Linux (libuv's uv_hrtime).
const startNanos = process.hrtime.bigint();
let mouseCount = 0n;
let frameCount = 0n;
let lastMouseNanos = startNanos;
let lastFrameNanos = startNanos;

function emitMouse() {
  const now = process.hrtime.bigint();
  const record = Buffer.alloc(41);
  record[0] = 4;
  record.writeBigUInt64BE(now - lastMouseNanos, 1);
  record.writeFloatBE(1.0, 9);
  record.writeUInt32BE(0x0200, 17);
  record.writeUInt32BE(Number(mouseCount & 0xffffffffn), 29);
  record.writeBigUInt64BE(now, 33);
  lastMouseNanos = now;
  mouseCount += 1n;
  broadcast(record);
}

function emitFrame() {
  const now = process.hrtime.bigint();
  const record = Buffer.alloc(9);
  record.writeBigUInt64BE(now - lastFrameNanos, 1);
  lastFrameNanos = now;
  frameCount += 1n;
  broadcast(record);
}

function broadcast(record) {
  for (const client of server.clients) {
    if (client.readyState === 1) client.send(record, { binary: true });
  }
}

// The first client that is too far behind, if any.
function laggingClient() {
  for (const client of server.clients) {
    if (client.readyState === 1 && client.bufferedAmount >= backlogLimit) return client;
  }
  return null;
}

function waitFor(client, then) {
  let resumed = false;
  const resume = () => {
    if (!resumed) setImmediate(then);
    resumed = true;
  };
  if (client._socket) client._socket.once('drain', resume);
  client.once('close', resume);
}

function due(count, rate) {
  return rate > 0 ? startNanos + (count * 1000000000n) / BigInt(Math.round(rate)) : null;
}

// Every record whose absolute deadline has passed, then a timer for the next one. A producer
// that has fallen behind catches up in batches, so that new connections are still accepted.
function runPaced() {
  const lagging = laggingClient();
  if (lagging) return waitFor(lagging, runPaced);
  const now = process.hrtime.bigint();
  for (let batch = 0; ; ++batch) {
    if (batch === 64) return setImmediate(runPaced);
    const mouseDue = due(mouseCount, options.rate);
    const frameDue = due(frameCount, options.frameRate);
    const next = frameDue !== null && (mouseDue === null || frameDue <= mouseDue) ? frameDue : mouseDue;
    if (next === null) return;
    if (next > now) {
      setTimeout(runPaced, Number((next - now) / 1000000n));
      return;
    }
    if (next === frameDue) emitFrame();
    else emitMouse();
  }
}

function runUnpaced() {
  if (server.clients.size === 0) {
    unpacedRunning = false;  // the next connection starts it again
    return;
  }
  const lagging = laggingClient();
  if (lagging) return waitFor(lagging, runUnpaced);
  for (let i = 0; i < 64; ++i) emitMouse();
  setImmediate(runUnpaced);
}

if (options.rate > 0 || options.frameRate > 0) server.on('listening', runPaced);
