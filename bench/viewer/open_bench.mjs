// Opening a long capture in the viewer page: how long until its figures and plots are drawn,
// how long one redraw of them takes, and the renderer's peak memory. The capture is made here
// (a mouse at 8,000 events/s with a 4 ms gap every 5 s, frames at 144/s; 610 s is about 200 MB),
// opened through the page's "Open capture…" in Debian's chromium under playwright-core; the page
// is served from this script's own loopback server and its stream address goes nowhere.
//
//   node bench/viewer/open_bench.mjs [--six] [SECONDS...]
// Default: 610 (about 200 MB). With --six, each capture is opened six times over (six runs side by
// side in the comparison), and the peak is that of all six. The longest task is the longest the page's thread was busy at a
// stretch, from choosing the file to its plots drawn (tasks under 50 ms are not reported: 0 means
// none was longer). Memory is the renderer processes' VmHWM from /proc (the decoding
// worker is a thread of the page's renderer), with the same measured for a page that opened
// nothing.

import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

import { launchBrowser } from '../../tests/viewer/browser_launch.mjs';
import { rendererPids } from './renderers.mjs';
import { longCapture } from '../../tests/viewer/made_captures.mjs';

const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const viewer = path.join(repo, 'viewer');
const six = process.argv.includes('--six');
const secondsList = process.argv.slice(2).filter((a) => a !== '--six').map(Number);
if (secondsList.length === 0) secondsList.push(610);
const COPIES = six ? 6 : 1;
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };

function serveViewer() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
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

// The browser's own process: the one started with this profile folder.
function browserPid(profile) {
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const args = readFileSync(`/proc/${entry}/cmdline`, 'utf8').split('\0');
      if (args.includes(`--user-data-dir=${profile}`) && !args.some((a) => a.startsWith('--type='))) return Number(entry);
    } catch {
      // gone meanwhile
    }
  }
  throw new Error('no browser process found');
}

// The peak resident memory (MiB) of each renderer among the browser's descendants: a renderer
// is a process with a compositor thread.
function rendererPeaksMiB(browserPid) {
  const peaks = [];
  for (const pid of rendererPids(browserPid)) {
    try {
      const hwm = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
      if (hwm) peaks.push(Number(hwm[1]) / 1024);
    } catch {
      // gone meanwhile
    }
  }
  return peaks;
}

async function measure(seconds, server, folder) {
  const bytes = longCapture(seconds);
  const files = Array.from({ length: COPIES }, (_, k) => path.join(folder, `long-${seconds}s${COPIES > 1 ? `-${k + 1}` : ''}.vcap`));
  for (const file of files) writeFileSync(file, bytes);
  const file = files.at(-1);
  const profile = mkdtempSync(path.join(tmpdir(), 'vantrel-open-bench-profile-'));
  const browser = await launchBrowser(profile);
  try {
    const pid = browserPid(profile);
    const page = await browser.newPage();
    await page.goto(`http://127.0.0.1:${server.address().port}/?ws=ws://127.0.0.1:9`);
    // Wired once the comparison has shown itself (with no stream the page draws nothing).
    await page.waitForFunction(() => window.vantrelCompare !== undefined);
    const idle = Math.max(...rendererPeaksMiB(pid));
    // The page thread's tasks over 50 ms (the browser's Long Tasks API): the longest is the
    // longest the page could not answer while opening.
    await page.evaluate(() => {
      window.longTasks = [];
      new PerformanceObserver((list) => window.longTasks.push(...list.getEntries().map((e) => e.duration))).observe({ type: 'longtask' });
    });
    const start = performance.now();
    await page.setInputFiles('#open-file', files);
    const name = path.basename(file);
    await page.waitForFunction(([n, runs]) => window.vantrel?.source === n && window.vantrelCompare.runs.length === runs, [name, COPIES], { timeout: 1_800_000, polling: 20 });
    const firstPlot = (performance.now() - start) / 1000;
    await page.waitForFunction(() => window.vantrelOpening?.done, null, { timeout: 600_000 });
    const drawn = await page.evaluate(() => window.vantrel.millis);
    // Drawn, and a moment for the observer to report the last tasks.
    const longestGap = await page.evaluate(() => new Promise((resolve) => setTimeout(() => resolve(Math.max(0, ...window.longTasks)), 500)));
    const peak = Math.max(...rendererPeaksMiB(pid));
    const errors = await page.evaluate(() => document.getElementById('error').hidden ? '' : document.getElementById('error').textContent);
    if (errors) console.log(`the page says: ${errors}`);
    return { seconds, megabytes: bytes.length / 1e6, firstPlot, drawn, longestGap, idle, peak };
  } finally {
    await browser.close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
  }
}

const server = await serveViewer();
const folder = mkdtempSync(path.join(tmpdir(), 'vantrel-open-bench-'));
try {
  console.log(`opening a capture in the viewer page; load average ${readFileSync('/proc/loadavg', 'utf8').split(' ')[0]} at the start`);
  console.log('| capture | time to the first plot | first draw: figures / plots / stalls | longest task on the page\'s thread | renderer peak memory (idle page) |');
  console.log('|---|---:|---:|---:|---:|');
  const ms = (m) => `${m.analyze.toFixed(0)} / ${m.plots.toFixed(0)} / ${m.stalls.toFixed(0)} ms`;
  for (const seconds of secondsList) {
    const r = await measure(seconds, server, folder);
    console.log(`| ${r.seconds} s, ${r.megabytes.toFixed(0)} MB${COPIES > 1 ? ` × ${COPIES}` : ''} | ${r.firstPlot.toFixed(1)} s | ${ms(r.drawn)} | ${r.longestGap.toFixed(0)} ms | ${r.peak.toFixed(0)} MiB (${r.idle.toFixed(0)} MiB) |`);
  }
} finally {
  server.close();
  rmSync(folder, { recursive: true, force: true });
}
