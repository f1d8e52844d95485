// The viewer page in Debian's chromium, driven by playwright-core, served by vantrel-synth itself
// on its stream's port (no other web server): opened at the program's bare address it streams from
// there under the program's Content-Security-Policy with no error at all; every record arrives in
// order and is saved exactly (the CSV built in a worker), the figures shown are those of the
// records the page received, the frame plots fill, a saved capture opens again, and a capture made
// by hand shows exactly its known figures. When the server restarts the page reconnects, keeps the
// earlier records and marks the break, and saves both connections in one capture that reads back;
// a stream that stops while connected is said to be quiet until records come again.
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

import { readCapture } from '../../viewer/decode/capture.js';
import { CSV_HEADER } from '../../viewer/storage/csv.js';
import { MOUSE_TAG, decodeRecord, encodeRecord, splitRecords } from '../../viewer/decode/records.js';
import { launchBrowser } from './browser_launch.mjs';
import { exactCapture, expectedFigures } from './expected_figures.mjs';

const [synthPath, outputFolder] = process.argv.slice(2);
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

async function startSynth(port, extra, { rate = MOUSE_RATE, frameRate = FRAME_RATE } = {}) {
  const { child, line } = await start(synthPath, ['--port', String(port), '--rate', String(rate), '--frame-rate', String(frameRate), ...extra]);
  const address = /ws:\/\/127\.0\.0\.1:(\d+)/.exec(line);
  assert.ok(address, line);
  return { child, port: Number(address[1]) };
}

// The page's fixed address for the stream. A server that stopped cannot listen on its port again
// at once (its closed connections hold the port for a minute), so the page connects through this
// relay, which passes bytes to whichever server runs now and refuses while none does.
function startRelay() {
  const relay = { target: null, sockets: new Set(), upstreams: new Set(), held: false, bytesToPage: 0 };
  relay.server = net.createServer((client) => {
    relay.sockets.add(client);
    const upstream = net.connect(relay.target ?? 1, '127.0.0.1');
    relay.sockets.add(upstream);
    relay.upstreams.add(upstream);
    const end = () => { client.destroy(); upstream.destroy(); };
    client.on('error', end).on('close', end);
    upstream.on('error', end).on('close', () => { relay.upstreams.delete(upstream); end(); });
    upstream.on('data', (d) => { relay.bytesToPage += d.length; });
    client.pipe(upstream);
    upstream.pipe(client);
    // After the pipe, which sets the upstream flowing: a page taking batches opens a connection
    // for each, and those opened while the relay holds are held too.
    if (relay.held) upstream.pause();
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
const segmentRecords = (segment) => [...splitRecords(segment.bytes)];
const allRecords = (bytes) => readCapture(bytes).segments.flatMap(segmentRecords);

// Paused, the figures last drawn are those of the first `snapshot.records` records the page
// received, which a saved capture holds: the rate and events per frame worked out from them must
// be what the page computed and shows. After a reconnect the window lies in the last connection's
// records, and the figures are those of its records.
async function checkFiguresAgainstRecords(page, afterReconnect = false) {
  await page.click('#pause');
  const drawn = await snapshot(page, () => ({
    records: window.vantrel.snapshot.records,
    rateHz: window.vantrel.snapshot.mouse.rateHz,
    eventsPerFrame: window.vantrel.snapshot.frames.input.eventsPerFrame.mean,
    rateText: document.getElementById('mouse-rate').textContent,
    perFrameText: document.getElementById('per-frame-mean').textContent,
  }));
  const capture = await save(page, '#save-raw');
  const { segments } = readCapture(capture.bytes);
  const earlier = segments.slice(0, -1).reduce((n, segment) => n + segment.records, 0);
  const received = segmentRecords(segments.at(-1)).slice(0, drawn.records - earlier).map((bytes) => decodeRecord(bytes));
  assert.equal(earlier + received.length, drawn.records);
  const expected = expectedFigures(received, { afterReconnect });
  assert.equal(drawn.rateHz, expected.mouseRateHz, 'mouse rate computed');
  assert.equal(shownNumber(drawn.rateText), expected.mouseRateHz, `mouse rate shown: ${drawn.rateText}`);
  assert.equal(drawn.eventsPerFrame, expected.eventsPerFrame, 'events per frame computed');
  assert.ok(Math.abs(shownNumber(drawn.perFrameText) - expected.eventsPerFrame) <= 0.005 + 1e-9, `events per frame shown: ${drawn.perFrameText}`);
  return capture;
}

// Everything a page reports going wrong: console errors (from its worker too), Content-Security-
// Policy violations and uncaught exceptions.
async function watchProblems(page) {
  const problems = [];
  page.on('console', (message) => { if (message.type() === 'error') problems.push(`console: ${message.text()}`); });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  await page.exposeFunction('reportViolation', (text) => problems.push(`policy: ${text}`));
  await page.addInitScript(() => document.addEventListener('securitypolicyviolation', (event) => window.reportViolation(`${event.violatedDirective} ${event.blockedURI}`)));
  return problems;
}

// How far back the program at `port` holds records now, in ms (the head of a /records answer).
async function heldMillis(port) {
  const answer = await fetch(`http://127.0.0.1:${port}/records?after=0&since=0`);
  return new DataView(await answer.arrayBuffer()).getUint32(24);
}

// The program's own address and nothing more: the page, from the program, takes the program's
// records over HTTP in its worker, with uPlot's styles applied, all under the program's policy.
// Opened after the program has run a while, it shows that while, from the program's first record
// on, every record once and in order; reloaded, it shows it again.
async function checkServedPage(browser) {
  const synth = await startSynth(0, []);
  const page = await browser.newPage();
  try {
    const problems = await watchProblems(page);
    const deadline = Date.now() + DEADLINE_MILLIS;
    while ((await heldMillis(synth.port)) < 3000) {
      assert.ok(Date.now() < deadline, 'the program held 3 s of records in time');
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    for (const load of ['opened', 'reloaded']) {
      if (load === 'opened') await page.goto(`http://127.0.0.1:${synth.port}/`);
      else await page.reload();
      await waitFor(page, (mouse) => {
        const s = window.vantrel?.opens === 1 && window.vantrel.snapshot;
        return s && s.mouse.total >= mouse && s.frames.total >= 60 && window.vantrel.draws >= 5;
      }, 3 * MOUSE_RATE);
      // Waited for, not read once: on a machine busy enough to hold the page's records back for
      // two seconds, the page rightly says "no records for N s" until they come again.
      await waitFor(page, (text) => document.getElementById('status-text').textContent === text, `connected to http://127.0.0.1:${synth.port}`);
      const note = /^first segment: from the program's last (\d+) s$/.exec(await page.textContent('#history-note'));
      assert.ok(note && Number(note[1]) >= 3, `${load}: ${note}`);
      const { segments } = readCapture((await save(page, '#save-raw')).bytes);
      assert.equal(segments.length, 1, load);
      const sequences = segmentRecords(segments[0]).filter((r) => r[0] === MOUSE_TAG).map((r) => decodeRecord(r).timeMillis);
      assert.ok(sequences.length >= 3 * MOUSE_RATE, `${load}: ${sequences.length} mouse records`);
      const out = sequences.findIndex((n, i) => n !== i);
      assert.equal(out, -1, `${load}: mouse record ${out} is the program's ${sequences[out]}`);
    }
    const drawn = await snapshot(page, () => ({
      plots: document.querySelectorAll('.uplot canvas').length,
      overlay: getComputedStyle(document.querySelector('.u-over')).position,
      counted: Number(document.getElementById('record-count').textContent.replace(/\D/g, '')),
    }));
    assert.deepEqual({ ...drawn, plots: drawn.plots >= 10, counted: drawn.counted > MOUSE_RATE }, { plots: true, overlay: 'absolute', counted: true });
    assert.equal(page.workers().length, 1, 'the records are taken in by the worker');
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    await stop(synth.child);
  }
}

// The live run taken one way or the other: 'stream', the page given the stream's address with ?ws=
// (as when it comes from elsewhere), or 'batches', the page opened at the program's own address,
// taking the program's records over HTTP. Both go through the relay, so that the address stays
// when the program restarts.
async function checkLiveRun(browser, way, files) {
  // Taking batches, the page reads the program's status too: the first program records to a file,
  // and the page says so until the program that follows it, which does not, has replaced it.
  const recordFile = path.join(files, `record-${way}.vcap`);
  let synth = await startSynth(0, way === 'batches' ? ['--record', recordFile] : []);
  const relay = await startRelay();
  relayInUse = relay;
  relay.target = synth.port;
  const relayPort = relay.server.address().port;
  const page = await browser.newPage();
  try {
    page.setDefaultTimeout(DEADLINE_MILLIS);
    page.on('pageerror', (error) => pageErrors.push(`${error.message} ${error.stack ?? ''}`));
    await page.goto(way === 'stream' ? `http://127.0.0.1:${synth.port}/?ws=ws://127.0.0.1:${relayPort}` : `http://127.0.0.1:${relayPort}/`);

    // Two seconds of both kinds drawn; the frame histogram filled.
    await waitFor(page, ([mouse, frames]) => {
      const s = window.vantrel?.opens === 1 && window.vantrel.snapshot;
      return s && s.endSeconds - s.startSeconds >= 2 && s.endSeconds - s.mouse.firstSeconds >= 2 && s.mouse.total >= mouse && s.frames.total >= frames && s.frames.intervalHistogram.counts.reduce((a, b) => a + b, 0) >= 60;
    }, [2 * MOUSE_RATE, 2 * FRAME_RATE]);
    const recording = (file) => new RegExp(`^Recording to ${file.replace(/[\\.]/g, '\\$&')} since \\d\\d:\\d\\d:\\d\\d, \\d+\\.\\d MiB so far$`);
    if (way === 'batches') await waitFor(page, (pattern) => new RegExp(pattern).test(document.getElementById('notices').textContent), recording(recordFile).source);
    const connected = way === 'stream' ? /^connected to ws:\/\/127\.0\.0\.1:\d+\/?$/ : /^connected to http:\/\/127\.0\.0\.1:\d+$/;
    await waitFor(page, (pattern) => new RegExp(pattern).test(document.getElementById('status-text').textContent), connected.source);

    // Paused, the figures are those of the records received, and hold still while the records go
    // on being counted.
    await checkFiguresAgainstRecords(page);
    const frozen = await snapshot(page, () => [window.vantrel.draws, Number(document.getElementById('record-count').textContent.replace(/\D/g, ''))]);
    await waitFor(page, (counted) => Number(document.getElementById('record-count').textContent.replace(/\D/g, '')) > counted + 100, frozen[1]);
    assert.equal(await snapshot(page, () => window.vantrel.draws), frozen[0]);

    // The CSV holds every MouseRecord sent since the page connected, in order, with the fields
    // the benchmark protocol gives them.
    const csv = (await save(page, '#save-csv')).bytes.toString('utf8').trim().split('\n');
    assert.equal(csv[0], CSV_HEADER);
    assert.ok(await snapshot(page, () => performance.getEntriesByType('resource').some((r) => r.name.endsWith('/csv_worker.js'))), 'the CSV was built in a worker');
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

    // A larger CSV comes from the worker in parts, with its progress told as each part is done.
    const built = await page.evaluate(async () => {
      const { csvBlob } = await import('./sources/csv_save.js');
      const { encodeRecord } = await import('./decode/records.js');
      const part = new Uint8Array(25_000 * 41);
      for (let i = 0; i < 25_000; i++) part.set(encodeRecord({ tag: 4, deltaNanos: 125_000, dx: 1, timeMillis: i }), i * 41);
      const progress = [];
      const blob = await csvBlob([{ openedAtMillis: 1, parts: Array(10).fill(part) }], (fraction) => progress.push(fraction));
      const tail = await blob.slice(blob.size - 200).text();
      return { progress, lastRow: tail.trim().split('\n').at(-1) };
    });
    assert.deepEqual(built.progress.map((fraction) => Math.round(fraction * 10)), [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]);
    assert.equal(built.lastRow, `mouse,4,125000,${(250_000 - 1) * 125_000},1,0,512,0,0,24999,0,0,,,,,,`);

    // The raw capture, saved a moment later, starts with the same records and goes on from there;
    // opened, it shows every one of them.
    const capture = await save(page, '#save-raw');
    const records = allRecords(capture.bytes);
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
    await waitFor(page, () => document.getElementById('notices').textContent === '');

    // The earlier records stay: drawn beside the new ones with the break marked, and saved in a
    // capture of two segments that starts with the capture saved before and reads back whole.
    await waitFor(page, (mouse) => {
      const s = window.vantrel?.opens === 2 && window.vantrel.snapshot;
      return s && s.breakSeconds.length === 1 && s.startSeconds < s.breakSeconds[0] && s.endSeconds - s.breakSeconds[0] >= 2 && s.frames.input.movingFrames >= 100 && s.mouse.total >= mouse;
    }, records.filter((r) => r[0] === MOUSE_TAG).length + 2 * MOUSE_RATE);
    if (way === 'batches') await page.screenshot({ path: path.join(outputFolder, 'viewer.png'), fullPage: true });
    const twoFile = await save(page, '#save-raw');
    const two = readCapture(twoFile.bytes);
    // Version 4 when the program noted the computer standing still meanwhile (a busy machine).
    assert.ok(two.version === 2 || two.version === 4, `version ${two.version}`);
    assert.equal(two.segments.length, 2);
    assert.ok(two.segments[0].openedAtMillis > 0 && two.segments[1].openedAtMillis > two.segments[0].openedAtMillis, JSON.stringify(two.segments.map((x) => x.openedAtMillis)));
    assert.deepEqual(segmentRecords(two.segments[0]).slice(0, records.length), records);
    assert.ok(two.segments[1].records > 0);
    const twoCount = two.segments[0].records + two.segments[1].records;
    await page.setInputFiles('#open-file', twoFile.file);
    await waitFor(page, ([name, n]) => window.vantrel?.source === name && window.vantrel.snapshot.records === n && window.vantrel.snapshot.breakSeconds.length === 1, [path.basename(twoFile.file), twoCount]);
    await page.click('#back-live');
    const csvTwo = (await save(page, '#save-csv')).bytes.toString('utf8').trim().split('\n').slice(1);
    const segmentsInCsv = csvTwo.map((row) => row.split(',')[11]);
    assert.ok(segmentsInCsv.indexOf('1') > 0 && segmentsInCsv.every((x, i) => x === (i < segmentsInCsv.indexOf('1') ? '0' : '1')), 'a segment column, 0 then 1');
    const csvTimes = csvTwo.map((row) => Number(row.split(',')[3]));
    const back = csvTimes.findIndex((t, i) => i > 0 && t < csvTimes[i - 1]);
    assert.equal(back, -1, `times go back at ${csvTwo.slice(Math.max(0, back - 3), back + 2).join(' | ')}`);

    // The relay holds the stream back while the connection stays open: the page says it has gone
    // quiet, and stops saying so once the records flow again.
    relay.held = true;
    for (const socket of relay.upstreams) socket.pause();
    await waitFor(page, () => document.getElementById('status').dataset.state === 'quiet' && /, no records for \d+ s$/.test(document.getElementById('status-text').textContent));
    relay.held = false;
    for (const socket of relay.upstreams) socket.resume();
    await waitFor(page, () => document.getElementById('status').dataset.state === 'open');

    // Once the window lies past the break, the figures are again those of the records received
    // since the reconnect.
    await waitFor(page, () => {
      const s = window.vantrel.snapshot;
      return s.startSeconds > s.breakSeconds[0] && s.endSeconds - s.mouse.firstSeconds >= 2;
    });
    await checkFiguresAgainstRecords(page, true);

    // The live run kept: it joins the comparison under its own name.
    await page.click('#keep-run');
    await waitFor(page, () => window.vantrelCompare?.runs.some((run) => /^live \d\d:\d\d:\d\d$/.test(run.name) && run.figures.mouseEvents > 0));
    assert.deepEqual(pageErrors, []);
  } finally {
    await page.close();
    for (const socket of relay.sockets) socket.destroy();
    relay.server.close();
  }
}

// At 8,000 mouse records/s the page's main thread runs no long task once it is drawing: the stream
// is taken and analysed in the worker and the plots are drawn one per animation frame. A task's
// length is judged by the CPU time the browser's own trace gives it (RunTask's thread time), not
// by the wall-clock time its long-task report counts: on a machine loaded by other work a task of
// a few ms is stretched past 50 ms whenever the thread waits for a CPU, which says nothing of the
// page. The long-task report is printed beside it; the main thread's share of a core is a
// benchmark figure (page_bench.mjs). On a busy machine some tasks still pass the bound (6 of
// 60-80 ms at load 11, against a longest of 26 ms quiet), which the benchmark is to explain; work
// that runs long at every redraw, as the whole-window analysis did (about 45 ms five times a
// second, 50 in these 10 s), fails it.
const LONG_TASK_MICROS = 30_000;
const LONG_TASKS_ALLOWED = 20;
async function checkNoLongTasks(browser) {
  const synth = await startSynth(0, [], { rate: 8000, frameRate: 144 });
  const page = await browser.newPage();
  try {
    const problems = await watchProblems(page);
    await page.goto(`http://127.0.0.1:${synth.port}/`);
    await waitFor(page, () => window.vantrel?.draws >= 10);
    const from = await page.evaluate(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
      return window.vantrel.snapshot.mouse.total;
    });
    const cdp = await page.context().newCDPSession(page);
    const traceEvents = [];
    cdp.on('Tracing.dataCollected', ({ value }) => traceEvents.push(...value));
    const traced = new Promise((resolve) => cdp.once('Tracing.tracingComplete', resolve));
    await cdp.send('Tracing.start', { categories: 'disabled-by-default-devtools.timeline,toplevel', transferMode: 'ReportEvents' });
    // Ten seconds of records at 8,000/s shown.
    await waitFor(page, (until) => window.vantrel.snapshot.mouse.total >= until, from + 80_000);
    await cdp.send('Tracing.end');
    await traced;
    const mainThreads = new Set(traceEvents.filter((e) => e.name === 'thread_name' && e.args?.name === 'CrRendererMain').map((e) => `${e.pid}:${e.tid}`));
    const cpuMicros = traceEvents.filter((e) => e.name === 'RunTask' && e.ph === 'X' && mainThreads.has(`${e.pid}:${e.tid}`) && e.tdur !== undefined).map((e) => e.tdur);
    const longest = Math.max(0, ...cpuMicros);
    const reported = await page.evaluate(() => window.longTasks);
    const load = readFileSync('/proc/loadavg', 'utf8').split(' ')[0];
    console.log(`main thread at 8,000/s over 10 s (load average ${load}): ${cpuMicros.length} tasks, the longest ${(longest / 1e3).toFixed(1)} ms of CPU; ` +
      `the long-task report: ${reported.length} over 50 ms of wall-clock time, the longest ${reported.length ? Math.max(...reported).toFixed(0) : '-'} ms`);
    assert.ok(cpuMicros.length > 100, `the trace holds the main thread's tasks (${cpuMicros.length})`);
    const long = cpuMicros.filter((micros) => micros >= LONG_TASK_MICROS);
    console.log(`main-thread tasks of ${LONG_TASK_MICROS / 1e3} ms of CPU or more: ${long.length}`);
    assert.ok(long.length <= LONG_TASKS_ALLOWED,
      `${long.length} main-thread tasks took ${LONG_TASK_MICROS / 1e3} ms of CPU or more at 8,000/s: ${long.map((m) => (m / 1e3).toFixed(1)).join(', ')} ms`);
    assert.deepEqual(problems, []);
  } finally {
    await page.close();
    await stop(synth.child);
  }
}

async function main() {
  mkdirSync(outputFolder, { recursive: true });
  const profile = mkdtempSync(path.join(tmpdir(), 'vantrel-viewer-'));
  const files = mkdtempSync(path.join(tmpdir(), 'vantrel-viewer-files-'));
  const browser = await launchBrowser(profile);
  try {
    await checkServedPage(browser);
    await checkNoLongTasks(browser);
    for (const way of ['stream', 'batches']) await checkLiveRun(browser, way, files);
  } finally {
    await browser.close();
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
