// How much of one core the viewer page's main thread needs, and how many animation frames it
// drops, at a given mouse rate. Bare headless chromium (no automation attached: its
// instrumentation costs more than the page at 8,000 records/s) opens the page as a person does,
// from vantrel-synth --motion itself, through this script's loopback server, which passes every
// request on to the program and adds only where the page reports the start and the end of its
// measurement; the renderer main thread's CPU time comes from /proc, the frame counts from the
// page itself (?bench=SECONDS). So opened, the page takes the records from the program's history
// in batches over HTTP; with --ws it is given the stream's address (?ws=), as from elsewhere, and
// takes one WebSocket message per record; --both measures each way at each rate; --raw-devices=N
// adds N made-up Raw Input devices beside the mouse (the synth's, 1,000·k reports/s for device k).
//
//   node bench/viewer/page_bench.mjs VANTREL_SYNTH [SECONDS] [RATE...] [--ws | --both] [--raw-devices=N]
// Default: 20 s at 1000 and 8000 mouse records/s, frames at 144/s.

import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { rendererPids } from './renderers.mjs';

const options = process.argv.slice(2).filter((a) => a.startsWith('--'));
const [synthPath, secondsArgument, ...rateArguments] = process.argv.slice(2).filter((a) => !a.startsWith('--'));
const rawDevices = Number(options.find((o) => o.startsWith('--raw-devices='))?.split('=')[1] ?? 0);
if (!synthPath || options.some((o) => o !== '--ws' && o !== '--both' && !o.startsWith('--raw-devices='))) {
  console.error('usage: node bench/viewer/page_bench.mjs VANTREL_SYNTH [SECONDS] [RATE...] [--ws | --both] [--raw-devices=N]');
  process.exit(2);
}
const seconds = Number(secondsArgument ?? 20);
const rates = rateArguments.length ? rateArguments.map(Number) : [1000, 8000];
const ways = options.includes('--both') ? ['batches', 'stream'] : options.includes('--ws') ? ['stream'] : ['batches'];
const FRAME_RATE = 144;
const CLOCK_TICKS_PER_SECOND = 100; // USER_HZ on Linux

// The program's page and everything it asks for, passed on to the program at `programPort`, plus
// where the page reports the start and the end of its measurement.
function startServer(programPort, onStart, onReport) {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (request.method === 'POST') {
      let body = '';
      request.on('data', (d) => { body += d; });
      request.on('end', () => {
        response.end();
        if (url.pathname === '/bench-start') onStart();
        else if (url.pathname === '/bench-report') onReport(JSON.parse(body));
      });
      return;
    }
    const upstream = http.request({ host: '127.0.0.1', port: programPort, path: request.url, method: request.method, headers: request.headers }, (answer) => {
      response.writeHead(answer.statusCode, answer.headers);
      answer.pipe(response);
    });
    upstream.on('error', () => response.destroy());
    request.pipe(upstream);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function startProgram(command, args) {
  return spawn(command, args, { stdio: ['ignore', 'pipe', 'pipe'] });
}

function firstLine(child) {
  return new Promise((resolve, reject) => {
    let out = '';
    child.stdout.on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.slice(0, out.indexOf('\n')));
    });
    child.on('exit', (code) => reject(new Error(`ended with ${code}`)));
  });
}

function stop(child) {
  return new Promise((resolve) => {
    if (child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', resolve);
    child.kill('SIGTERM');
  });
}

// The CPU ticks of every renderer's main thread among the browser's descendants (only the page's
// does any work), and of those renderers with all their threads (the stream's worker among them).
function rendererTicks(browserPid) {
  const ticks = { main: 0, all: 0 };
  for (const pid of rendererPids(browserPid)) {
    // The renderer's main thread is the one whose id is the process id (its name is the
    // program's, not CrRendererMain).
    try {
      const cpu = (file) => {
        const fields = readFileSync(file, 'utf8').split(') ')[1].split(' ');
        return Number(fields[11]) + Number(fields[12]); // utime, stime
      };
      ticks.main += cpu(`/proc/${pid}/task/${pid}/stat`);
      ticks.all += cpu(`/proc/${pid}/stat`);
    } catch {
      // gone meanwhile
    }
  }
  return ticks;
}

async function measure(rate, way) {
  const raw = rawDevices > 0 ? ['--raw-devices', String(rawDevices)] : [];
  const synth = startProgram(synthPath, ['--port', '0', '--motion', '--rate', String(rate), '--frame-rate', String(FRAME_RATE), ...raw]);
  const address = /ws:\/\/[0-9.]+:(\d+)/.exec(await firstLine(synth));
  let browser;
  let startTicks = null;
  let startWall = 0;
  const profile = mkdtempSync(path.join(tmpdir(), 'vantrel-bench-'));
  try {
    const result = await new Promise((resolve, reject) => {
      startServer(
        Number(address[1]),
        () => { startTicks = rendererTicks(browser.pid); startWall = performance.now(); },
        (report) => {
          const wallSeconds = (performance.now() - startWall) / 1000;
          const ticks = rendererTicks(browser.pid);
          const share = (key) => (ticks[key] - startTicks[key]) / CLOCK_TICKS_PER_SECOND / wallSeconds;
          resolve({ ...report, busy: share('main'), allThreads: share('all') });
        },
      ).then((server) => {
        const given = way === 'stream' ? `ws=${address[0]}&` : '';
        const page = `http://127.0.0.1:${server.address().port}/?${given}bench=${seconds}`;
        browser = startProgram('/usr/bin/chromium', [
          '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
          '--disable-background-networking', '--disable-component-update', '--disable-sync',
          `--user-data-dir=${profile}`, '--window-size=1400,1000', page,
        ]);
        browser.on('exit', (code) => reject(new Error(`chromium ended with ${code}`)));
        setTimeout(() => reject(new Error('no report from the page')), (seconds + 60) * 1000).unref();
      });
    });
    return result;
  } finally {
    if (browser) await stop(browser);
    await stop(synth);
    rmSync(profile, { recursive: true, force: true, maxRetries: 50, retryDelay: 200 }); // the browser's helpers may still be writing it as they end
  }
}

// Every record the program emitted since the page opened reached it: one segment, and taken by
// number, as many records as the newest one's number.
function everyRecord(r, way) {
  if (r.opens !== 1) return `no: ${r.opens} segments`;
  if (r.decodeErrors > 0) return `no: ${r.decodeErrors} bad`;
  if (way === 'stream') return 'yes (one connection)';
  return r.received === r.newestNumber ? 'yes, by number' : `no: ${r.received} of ${r.newestNumber}`;
}

console.log(`viewer page: ${seconds} s per rate, frames at ${FRAME_RATE}/s${rawDevices ? `, ${rawDevices} raw devices beside the mouse` : ''}; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]} at the start`);
console.log('| mouse records/s | received/s | renderer main thread busy | renderer, all threads | animation frames | dropped | page work per frame | way | newest record on screen after emission (median / max) | every record |');
console.log('|---:|---:|---:|---:|---:|---:|---:|---|---:|---|');
for (const rate of rates) {
  for (const way of ways) {
    const r = await measure(rate, way);
    const lag = r.lag ? `${r.lag.medianMillis.toFixed(0)} / ${r.lag.maxMillis.toFixed(0)} ms` : '–';
    console.log(`| ${rate} | ${r.recordsPerSecond.toFixed(0)} | ${(r.busy * 100).toFixed(1)} % | ${(r.allThreads * 100).toFixed(1)} % | ${r.frames} | ${r.dropped} | ${(r.workMillis / Math.max(1, r.frames)).toFixed(2)} ms | ${way === 'stream' ? 'WebSocket' : 'HTTP batches'} | ${lag} | ${everyRecord(r, way)} |`);
  }
}
process.exit(0);
