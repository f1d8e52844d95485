// How much of one core the viewer page's main thread needs, and how many animation frames it
// drops, at a given mouse rate. Bare headless chromium (no automation attached: its
// instrumentation costs more than the page at 8,000 records/s) loads the page from this script's
// own loopback server, against vantrel-synth --motion; the renderer main thread's CPU time comes
// from /proc, the frame counts from the page itself (?bench=SECONDS).
//
//   node bench/viewer/page_bench.mjs VANTREL_SYNTH [SECONDS] [RATE...]
// Default: 20 s at 1000 and 8000 mouse records/s, frames at 144/s.

import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { rendererPids } from './renderers.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const viewer = path.join(repo, 'viewer');
const [synthPath, secondsArgument, ...rateArguments] = process.argv.slice(2);
if (!synthPath) {
  console.error('usage: node bench/viewer/page_bench.mjs VANTREL_SYNTH [SECONDS] [RATE...]');
  process.exit(2);
}
const seconds = Number(secondsArgument ?? 20);
const rates = rateArguments.length ? rateArguments.map(Number) : [1000, 8000];
const FRAME_RATE = 144;
const CLOCK_TICKS_PER_SECOND = 100; // USER_HZ on Linux
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

// The viewer's files, plus where the page reports the start and the end of its measurement.
function startServer(onStart, onReport) {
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
    const file = path.join(viewer, path.normalize(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!file.startsWith(viewer) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    response.end(readFileSync(file));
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

async function measure(rate) {
  const synth = startProgram(synthPath, ['--port', '0', '--motion', '--rate', String(rate), '--frame-rate', String(FRAME_RATE)]);
  const address = /ws:\/\/[0-9.:]+/.exec(await firstLine(synth))[0];
  let browser;
  let startTicks = null;
  let startWall = 0;
  const profile = mkdtempSync(path.join(tmpdir(), 'vantrel-bench-'));
  try {
    const result = await new Promise((resolve, reject) => {
      startServer(
        () => { startTicks = rendererTicks(browser.pid); startWall = performance.now(); },
        (report) => {
          const wallSeconds = (performance.now() - startWall) / 1000;
          const ticks = rendererTicks(browser.pid);
          const share = (key) => (ticks[key] - startTicks[key]) / CLOCK_TICKS_PER_SECOND / wallSeconds;
          resolve({ ...report, busy: share('main'), allThreads: share('all') });
        },
      ).then((server) => {
        const page = `http://127.0.0.1:${server.address().port}/?ws=${address}&bench=${seconds}`;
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

console.log(`viewer page: ${seconds} s per rate, frames at ${FRAME_RATE}/s; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]} at the start`);
console.log('| mouse records/s | received/s | renderer main thread busy | renderer, all threads | animation frames | dropped | page work per frame |');
console.log('|---:|---:|---:|---:|---:|---:|---:|');
for (const rate of rates) {
  const r = await measure(rate);
  console.log(`| ${rate} | ${r.recordsPerSecond.toFixed(0)} | ${(r.busy * 100).toFixed(1)} % | ${(r.allThreads * 100).toFixed(1)} % | ${r.frames} | ${r.dropped} | ${(r.workMillis / Math.max(1, r.frames)).toFixed(2)} ms |`);
}
process.exit(0);
