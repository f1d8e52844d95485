// The viewer page in Debian's chromium, driven by playwright-core, against vantrel-synth on
// loopback: every record arrives in order and is saved exactly, the shown rate matches the
// synthetic one, the frame plots fill, the page reconnects when the server comes back, a saved
// capture opens again, and with mouse-like records the input-against-frames figures match the
// chosen rates. Leaves a screenshot of the page in the output folder.
//
//   node page_in_browser.mjs VANTREL_SYNTH OUTPUT_FOLDER

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { mkdtempSync, readFileSync, rmSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { readRawCapture } from '../../viewer/capture.js';
import { decodeRecord } from '../../viewer/records.js';
import { launchBrowser } from './browser_launch.mjs';

const [synthPath, outputFolder] = process.argv.slice(2);
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const DEADLINE_MILLIS = 30_000; // for each condition; each is normally met within seconds
const MOUSE_RATE = 1000;
const FRAME_RATE = 64; // 15.625 mouse events per frame

const started = [];

// Starts a program and resolves with it and the first line it prints (its address).
function start(command, args) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  started.push(child);
  let errors = '';
  child.stderr.on('data', (d) => { errors += d; });
  return new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error(`${command} printed no address: ${errors}`)), DEADLINE_MILLIS);
    child.stdout.on('data', (d) => {
      out += d;
      const newline = out.indexOf('\n');
      if (newline >= 0) {
        clearTimeout(timer);
        resolve({ child, line: out.slice(0, newline) });
      }
    });
    child.on('exit', (code) => reject(new Error(`${command} ended with ${code}: ${errors}`)));
  });
}

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', resolve);
    child.kill('SIGTERM');
  });
}

async function startSynth(port, extra) {
  const { child, line } = await start(synthPath, ['--port', String(port), '--rate', String(MOUSE_RATE), '--frame-rate', String(FRAME_RATE), ...extra]);
  const address = /ws:\/\/127\.0\.0\.1:(\d+)/.exec(line);
  assert.ok(address, line);
  return { child, port: Number(address[1]) };
}

// The page's fixed address for the stream. A server that stopped cannot listen on its port again
// at once (its closed connections hold the port for a minute), so the page connects through this
// relay, which passes bytes to whichever server runs now and refuses while none does.
function startRelay() {
  const relay = { target: null, sockets: new Set() };
  relay.server = net.createServer((client) => {
    relay.sockets.add(client);
    const upstream = net.connect(relay.target ?? 1, '127.0.0.1');
    relay.sockets.add(upstream);
    const end = () => { client.destroy(); upstream.destroy(); };
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
    client.pipe(upstream);
    upstream.pipe(client);
  });
  return new Promise((resolve) => relay.server.listen(0, '127.0.0.1', () => resolve(relay)));
}

const snapshot = (page, expression) => page.evaluate(expression);
const waitFor = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: DEADLINE_MILLIS, polling: 100 });

async function save(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: DEADLINE_MILLIS }), page.click(button)]);
  const file = await download.path();
  return { file, bytes: readFileSync(file) };
}

async function main() {
  mkdirSync(outputFolder, { recursive: true });
  const server = await start('/usr/bin/python3', [path.join(repo, 'scripts/serve_viewer.py'), path.join(repo, 'viewer'), '0']);
  const pageUrl = server.line.trim();
  let synth = await startSynth(0, []);
  const relay = await startRelay();
  relay.target = synth.port;
  const profile = mkdtempSync(path.join(tmpdir(), 'vantrel-viewer-'));
  const browser = await launchBrowser(profile);
  try {
    const page = await browser.newPage();
    const pageErrors = [];
    page.on('pageerror', (error) => pageErrors.push(error.message));
    await page.goto(`${pageUrl}?ws=ws://127.0.0.1:${relay.server.address().port}`);

    // The rate the page shows, within 1 % of the synthetic rate.
    await waitFor(page, (rate) => {
      const shown = Number(document.getElementById('mouse-rate').textContent.replace(/[^0-9.]/g, ''));
      return Math.abs(shown - rate) <= rate * 0.01;
    }, MOUSE_RATE);
    await waitFor(page, () => (window.vantrel?.snapshot.frames.intervalHistogram.counts ?? []).reduce((a, b) => a + b, 0) >= 60);
    assert.match(await page.textContent('#status-text'), /^connected to ws:\/\/127\.0\.0\.1:\d+\/?$/);

    // Paused, the figures hold still while the records go on being counted.
    await page.click('#pause');
    const frozen = await snapshot(page, () => [window.vantrel.draws, Number(document.getElementById('record-count').textContent.replace(/\D/g, ''))]);
    await waitFor(page, (counted) => Number(document.getElementById('record-count').textContent.replace(/\D/g, '')) > counted + 100, frozen[1]);
    assert.equal(await snapshot(page, () => window.vantrel.draws), frozen[0]);

    // The CSV holds every MouseRecord sent since the page connected, in order, with the fields
    // the benchmark protocol gives them.
    const csv = (await save(page, '#save-csv')).bytes.toString('utf8').trim().split('\n');
    assert.equal(csv[0], 'kind,tag,delta_ns,time_ns,dx,dy,message,mouse_data,flags,time_ms,extra_info');
    const mice = csv.slice(1).filter((row) => row.startsWith('mouse,'));
    const frames = csv.slice(1).filter((row) => row.startsWith('frame,'));
    assert.ok(mice.length > MOUSE_RATE && frames.length > FRAME_RATE, `${mice.length} mouse rows, ${frames.length} frame rows`);
    let previousSequence = null;
    let previousTime = -Infinity;
    for (const row of csv.slice(1)) {
      const [kind, tag, , time, dx, dy, message, mouseData, flags, sequence] = row.split(',');
      assert.ok(Number(time) >= previousTime, `times go back at ${row}`);
      previousTime = Number(time);
      if (kind !== 'mouse') {
        assert.equal(tag, '0');
        continue;
      }
      assert.deepEqual([tag, dx, dy, message, mouseData, flags], ['4', '1', '0', '512', '0', '0'], row);
      if (previousSequence !== null) assert.equal(Number(sequence), previousSequence + 1, `gap after ${previousSequence}`);
      previousSequence = Number(sequence);
    }

    // The raw capture, saved a moment later, starts with the same records and goes on from there;
    // opened, it shows every one of them.
    const capture = await save(page, '#save-raw');
    const records = readRawCapture(capture.bytes);
    assert.ok(records.length >= csv.length - 1, `${records.length} records in the capture`);
    csv.slice(1).forEach((row, i) => {
      const record = decodeRecord(records[i]);
      const [kind, , delta, , , , , , , sequence] = row.split(',');
      assert.equal(record.tag, kind === 'mouse' ? 4 : 0, row);
      assert.equal(record.deltaNanos, Number(delta), row);
      if (kind === 'mouse') assert.equal(record.timeMillis, Number(sequence), row);
    });
    await page.click('#pause');
    await page.setInputFiles('#open-file', capture.file);
    await waitFor(page, (n) => window.vantrel?.snapshot.records === n, records.length);
    assert.match(await page.textContent('#banner-text'), new RegExp(`${records.length.toLocaleString('en-US')} records`));
    await page.click('#back-live');

    // The server goes away and comes back, now with mouse-like records: the page says it is
    // retrying, then reconnects by itself.
    await stop(synth.child);
    relay.target = null;
    await waitFor(page, () => document.getElementById('status').dataset.state === 'waiting');
    synth = await startSynth(0, ['--motion']);
    relay.target = synth.port;
    await waitFor(page, () => /reconnected 1×/.test(document.getElementById('status-text').textContent));

    // Input against frames: 1000 mouse events per second against 64 frames per second. The
    // synthetic display drops one frame in 150 and the mouse adds a click or wheel event now and
    // then, so the mean is a little above 15.625 events per frame. The newest input at a frame is
    // at most one polling interval (1 ms) old; the ages spread over that interval, less evenly when
    // the producer wakes late, which the figure shows faithfully: only the range is asserted.
    await waitFor(page, () => (window.vantrel?.snapshot.frames.input.movingFrames ?? 0) >= 250);
    const input = await snapshot(page, () => window.vantrel.snapshot.frames.input);
    const expectedPerFrame = (MOUSE_RATE / FRAME_RATE) * (1 + 1 / 150);
    assert.ok(Math.abs(input.eventsPerFrame.mean - expectedPerFrame) <= 0.03 * expectedPerFrame, `${input.eventsPerFrame.mean} events per frame`);
    assert.ok(Math.abs(input.eventsPerFrame.expected - expectedPerFrame) <= 0.03 * expectedPerFrame, `${input.eventsPerFrame.expected} expected`);
    assert.ok(input.ageMillis.median > 0 && input.ageMillis.median < 1, `median input age ${input.ageMillis.median} ms`);
    assert.ok(input.ageMillis.min >= 0, `input ages from ${input.ageMillis.min} ms`);

    await page.screenshot({ path: path.join(outputFolder, 'viewer.png'), fullPage: true });
    assert.deepEqual(pageErrors, []);
  } finally {
    await browser.close();
    for (const socket of relay.sockets) socket.destroy();
    relay.server.close();
    for (const child of started) await stop(child);
    rmSync(profile, { recursive: true, force: true, maxRetries: 10 }); // the browser's helpers may still be writing it as they end
  }
  console.log('ok');
}

main().catch(async (error) => {
  console.error(error);
  for (const child of started) await stop(child);
  process.exit(1);
});
