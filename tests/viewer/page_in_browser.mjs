// The viewer page in Debian's chromium, driven by playwright-core, against vantrel-synth on
// loopback: every record arrives in order and is saved exactly, the figures shown are those of
// the records the page received, the frame plots fill, the page reconnects when the server comes
// back, a saved capture opens again, and a capture made by hand shows exactly its known figures.
// Nothing here depends on how promptly the synthetic producer wakes: figures are checked against
// the records themselves. Leaves a screenshot of the page in the output folder.
//
//   node page_in_browser.mjs VANTREL_SYNTH OUTPUT_FOLDER

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import net from 'node:net';
import { mkdtempSync, readFileSync, rmSync, mkdirSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { readRawCapture } from '../../viewer/capture.js';
import { MOUSE_TAG, decodeRecord, encodeRecord } from '../../viewer/records.js';
import { launchBrowser } from './browser_launch.mjs';
import { exactCapture, expectedFigures } from './expected_figures.mjs';

const [synthPath, outputFolder] = process.argv.slice(2);
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
// For each condition and each action on the page; each normally takes seconds, but on two CPUs
// shared with builds the browser has been seen to need over 30 s for a screenshot.
const DEADLINE_MILLIS = 90_000;
const MOUSE_RATE = 1000;
const FRAME_RATE = 64; // 15.625 mouse events per frame

const started = [];
let relayInUse = null; // for what a timed-out wait reports
const pageErrors = [];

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
  const relay = { target: null, sockets: new Set(), bytesToPage: 0 };
  relay.server = net.createServer((client) => {
    relay.sockets.add(client);
    const upstream = net.connect(relay.target ?? 1, '127.0.0.1');
    relay.sockets.add(upstream);
    const end = () => { client.destroy(); upstream.destroy(); };
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', end);
    upstream.on('data', (d) => { relay.bytesToPage += d.length; });
    client.pipe(upstream);
    upstream.pipe(client);
  });
  return new Promise((resolve) => relay.server.listen(0, '127.0.0.1', () => resolve(relay)));
}

const snapshot = (page, expression, arg) => page.evaluate(expression, arg);
// On a timeout, says what the page held then.
async function waitFor(page, fn, arg) {
  try {
    await page.waitForFunction(fn, arg, { timeout: DEADLINE_MILLIS, polling: 100 });
  } catch (error) {
    const state = await page.evaluate(async () => JSON.stringify({
      animationFrame: await Promise.race([
        new Promise((resolve) => requestAnimationFrame(() => resolve('runs'))),
        new Promise((resolve) => setTimeout(() => resolve('none within 2 s'), 2000)),
      ]),
      visibility: document.visibilityState,
      status: document.getElementById('status-text').textContent,
      counted: document.getElementById('record-count').textContent,
      draws: window.vantrel?.draws,
      states: window.statesSeen,
      received: window.vantrel?.received,
      drawn: window.vantrel?.snapshot.records,
      source: window.vantrel?.source,
    })).catch((reason) => `unknown (${reason.message})`);
    throw new Error(`${error.message} The page then: ${state}; the relay had passed it ${relayInUse?.bytesToPage} bytes; errors in the page: ${JSON.stringify(pageErrors)}`, { cause: error });
  }
}

async function save(page, button) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: DEADLINE_MILLIS }), page.click(button)]);
  const file = await download.path();
  return { file, bytes: readFileSync(file) };
}

const shownNumber = (text) => Number(text.replace(/[^0-9.]/g, ''));

// Paused, the figures last drawn are those of the first `snapshot.records` records the page
// received, which a saved capture holds: the rate and events per frame worked out from them must
// be what the page computed and shows.
async function checkFiguresAgainstRecords(page) {
  await page.click('#pause');
  const drawn = await snapshot(page, () => ({
    records: window.vantrel.snapshot.records,
    rateHz: window.vantrel.snapshot.mouse.rateHz,
    eventsPerFrame: window.vantrel.snapshot.frames.input.eventsPerFrame.mean,
    rateText: document.getElementById('mouse-rate').textContent,
    perFrameText: document.getElementById('per-frame-mean').textContent,
  }));
  const capture = await save(page, '#save-raw');
  const received = readRawCapture(capture.bytes).slice(0, drawn.records).map((bytes) => decodeRecord(bytes));
  assert.equal(received.length, drawn.records);
  const expected = expectedFigures(received);
  assert.equal(drawn.rateHz, expected.mouseRateHz, 'mouse rate computed');
  assert.equal(shownNumber(drawn.rateText), expected.mouseRateHz, `mouse rate shown: ${drawn.rateText}`);
  assert.equal(drawn.eventsPerFrame, expected.eventsPerFrame, 'events per frame computed');
  assert.ok(Math.abs(shownNumber(drawn.perFrameText) - expected.eventsPerFrame) <= 0.005 + 1e-9, `events per frame shown: ${drawn.perFrameText}`);
  return capture;
}

async function main() {
  mkdirSync(outputFolder, { recursive: true });
  const server = await start('/usr/bin/python3', [path.join(repo, 'scripts/serve_viewer.py'), path.join(repo, 'viewer'), '0']);
  const pageUrl = server.line.trim();
  let synth = await startSynth(0, []);
  const relay = await startRelay();
  relayInUse = relay;
  relay.target = synth.port;
  const profile = mkdtempSync(path.join(tmpdir(), 'vantrel-viewer-'));
  const files = mkdtempSync(path.join(tmpdir(), 'vantrel-viewer-files-'));
  const browser = await launchBrowser(profile);
  try {
    const page = await browser.newPage();
    page.setDefaultTimeout(DEADLINE_MILLIS);
    page.on('pageerror', (error) => pageErrors.push(`${error.message} ${error.stack ?? ''}`));
    await page.goto(`${pageUrl}?ws=ws://127.0.0.1:${relay.server.address().port}`);

    // Two seconds of both kinds drawn; the frame histogram filled.
    await waitFor(page, ([mouse, frames]) => {
      const s = window.vantrel?.opens === 1 && window.vantrel.snapshot;
      return s && s.endSeconds - s.startSeconds >= 2 && s.endSeconds - s.mouse.firstSeconds >= 2 && s.mouse.total >= mouse && s.frames.total >= frames && s.frames.intervalHistogram.counts.reduce((a, b) => a + b, 0) >= 60;
    }, [2 * MOUSE_RATE, 2 * FRAME_RATE]);
    assert.match(await page.textContent('#status-text'), /^connected to ws:\/\/127\.0\.0\.1:\d+\/?$/);

    // Paused, the figures are those of the records received, and hold still while the records go
    // on being counted.
    await checkFiguresAgainstRecords(page);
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
    await waitFor(page, ([name, n]) => window.vantrel?.source === name && window.vantrel.snapshot.records === n, [path.basename(capture.file), records.length]);
    assert.match(await page.textContent('#banner-text'), new RegExp(`${records.length.toLocaleString('en-US')} records`));
    await page.click('#back-live');

    // One MouseRecord makes a pointer path of one point. Resized, the plots place their axes
    // again; on that point's range of no width the path plot's never ended, and every later
    // redraw stopped (the page errors are checked at the end).
    const single = path.join(files, 'single.vcap');
    writeFileSync(single, Buffer.concat([Buffer.from('vantrel-capture/1\n'), encodeRecord({ tag: MOUSE_TAG, deltaNanos: 2e6, dx: 1, dy: 0 })]));
    await page.setInputFiles('#open-file', single);
    await waitFor(page, () => window.vantrel?.source === 'single.vcap');
    await page.setViewportSize({ width: 1000, height: 900 });
    await page.setViewportSize({ width: 1400, height: 900 });

    // A capture whose figures are known exactly shows exactly them.
    const exact = exactCapture();
    const exactFile = path.join(files, 'exact.vcap');
    writeFileSync(exactFile, exact.bytes);
    await page.setInputFiles('#open-file', exactFile);
    await waitFor(page, (n) => window.vantrel?.source === 'exact.vcap' && window.vantrel.snapshot.records === n, exact.records);
    const shownExact = await snapshot(page, (ids) => Object.fromEntries(ids.map((id) => [id, document.getElementById(id).textContent])), Object.keys(exact.shown));
    assert.deepEqual(shownExact, exact.shown);
    await page.click('#back-live');

    // The server goes away and comes back, now with mouse-like records: the page says it is
    // retrying, then reconnects by itself.
    await page.evaluate(() => {
      const status = document.getElementById('status');
      window.statesSeen = [];
      new MutationObserver(() => window.statesSeen.push(status.dataset.state)).observe(status, { attributeFilter: ['data-state'] });
    });
    await stop(synth.child);
    relay.target = null;
    await waitFor(page, () => window.statesSeen.includes('waiting'));
    synth = await startSynth(0, ['--motion']);
    relay.target = synth.port;
    await waitFor(page, () => /reconnected 1×/.test(document.getElementById('status-text').textContent));

    // Mouse-like records against frames, drawn over a few seconds: the figures are again those of
    // the records received since the reconnect (the status says it at once; the figures follow at
    // the next redraw).
    await waitFor(page, (mouse) => {
      const s = window.vantrel?.opens === 2 && window.vantrel.snapshot;
      return s && s.endSeconds - s.startSeconds >= 2 && s.endSeconds - s.mouse.firstSeconds >= 2 && s.mouse.total >= mouse && s.frames.input.movingFrames >= 250;
    }, 2 * MOUSE_RATE);
    await page.screenshot({ path: path.join(outputFolder, 'viewer.png'), fullPage: true });
    await checkFiguresAgainstRecords(page);

    // The live run kept: it joins the comparison under its own name.
    await page.click('#keep-run');
    await waitFor(page, () => window.vantrelCompare?.runs.some((run) => /^live \d\d:\d\d:\d\d$/.test(run.name) && run.figures.mouseEvents > 0));
    assert.deepEqual(pageErrors, []);
  } finally {
    await browser.close();
    for (const socket of relay.sockets) socket.destroy();
    relay.server.close();
    for (const child of started) await stop(child);
    rmSync(profile, { recursive: true, force: true, maxRetries: 10 }); // the browser's helpers may still be writing it as they end
    rmSync(files, { recursive: true, force: true });
  }
  console.log('ok');
}

main().catch(async (error) => {
  console.error(error);
  for (const child of started) await stop(child);
  process.exit(1);
});
