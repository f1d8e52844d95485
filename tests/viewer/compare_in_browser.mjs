// The comparison in Debian's chromium, driven by playwright-core: two captures opened side by
// side show the figures `node viewer/report.mjs --json` gives for the same files; "Copy summary"
// puts the Markdown table (with the version the serving program reports) on the clipboard;
// "Save report" writes an HTML file that shows the table and the plots from disk, in a fresh page
// with no server; a large capture is decoded off the page's thread, with progress, while the
// page answers; the stalls of the capture shown are listed, and one chosen is centred on. The
// page is served here, with a /version.json as the program serves it; its stream address goes
// nowhere. Leaves a screenshot of the comparison in the output folder.
//
//   node compare_in_browser.mjs OUTPUT_FOLDER

import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import http from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { promisify } from 'node:util';

import { markdownSummary } from '../../viewer/report/comparison_table.js';
import { launchBrowser } from './browser_launch.mjs';
import { handMadePair, longCapture } from './made_captures.mjs';

const [outputFolder] = process.argv.slice(2);
const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
const viewer = path.join(repo, 'viewer');
const DEADLINE_MILLIS = 90_000; // per condition; seconds normally, far more on two busy CPUs
const VERSION = '9.8.7';
const LARGE_SECONDS = 90; // about 30 MB at 8,000 mouse events/s
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript', '.css': 'text/css', '.json': 'application/json' };

function serveViewer() {
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    if (url.pathname === '/version.json') {
      response.writeHead(200, { 'content-type': 'application/json' }).end(JSON.stringify({ product: 'vantrel', version: VERSION }));
      return;
    }
    const file = path.join(viewer, path.normalize(url.pathname === '/' ? '/index.html' : url.pathname));
    if (!file.startsWith(viewer) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream', 'cache-control': 'no-store' });
    response.end(readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

const waitFor = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: DEADLINE_MILLIS, polling: 100 });

async function main() {
  mkdirSync(outputFolder, { recursive: true });
  const files = mkdtempSync(path.join(tmpdir(), 'vantrel-compare-files-'));
  const profile = mkdtempSync(path.join(tmpdir(), 'vantrel-compare-'));
  const server = await serveViewer();
  const origin = `http://127.0.0.1:${server.address().port}`;
  const browser = await launchBrowser(profile);
  const pageErrors = [];
  try {
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin });
    const page = await browser.newPage();
    page.setDefaultTimeout(DEADLINE_MILLIS);
    page.on('pageerror', (error) => pageErrors.push(`${error.message} ${error.stack ?? ''}`));
    // Port 9 (discard) on loopback refuses: the page retries now and then and receives nothing.
    await page.goto(`${origin}/?ws=ws://127.0.0.1:9`);
    await waitFor(page, () => window.vantrelCompare?.version === '9.8.7');

    // Two captures at once: the table has both, with the figures the command gives.
    const pair = handMadePair();
    const paths = Object.entries(pair).map(([name, bytes]) => {
      const file = path.join(files, name);
      writeFileSync(file, bytes);
      return file;
    });
    await page.setInputFiles('#open-file', paths);
    await waitFor(page, () => window.vantrelCompare.runs.length === 2 && window.vantrel?.source === 'hub.vcap');
    const shown = await page.evaluate(() => JSON.parse(JSON.stringify(window.vantrelCompare.runs)));
    const command = JSON.parse((await promisify(execFile)(process.execPath, [path.join(viewer, 'report.mjs'), '--json', ...paths])).stdout);
    assert.deepEqual(shown, command.runs);
    const table = await page.$$eval('#compare-table tr', (rows) => rows.map((row) => [...row.children].map((cell) => (cell.classList.contains('best') ? `*${cell.textContent}` : cell.textContent))));
    assert.deepEqual(table[0], ['', 'steady.vcap', 'hub.vcap']);
    assert.deepEqual(table.find((row) => row[0] === 'stalls over 2 ms per minute'), ['stalls over 2 ms per minute', '*0.00', '2.00']);
    assert.deepEqual(table.find((row) => row[0] === 'missed refreshes per minute'), ['missed refreshes per minute', '*0.00', '3.00']);

    // The person's threshold is the table's too, and the command's with --threshold.
    assert.deepEqual(table.find((row) => row[0] === 'stalls over 20 ms per minute'), ['stalls over 20 ms per minute', '0.00', '0.00']);
    await page.fill('#stall-threshold', '3');
    await page.dispatchEvent('#stall-threshold', 'change');
    await waitFor(page, () => window.vantrelCompare.runs[0].figures.stallsPerMinute[3]?.millis === 3);
    const withThree = JSON.parse((await promisify(execFile)(process.execPath, [path.join(viewer, 'report.mjs'), '--json', '--threshold', '3', ...paths])).stdout);
    assert.deepEqual(await page.evaluate(() => JSON.parse(JSON.stringify(window.vantrelCompare.runs))), withThree.runs);
    assert.deepEqual(await page.$$eval('#compare-table tr', (rows) => rows.map((row) => [...row.children].map((cell) => cell.textContent)).find((row) => row[0] === 'stalls over 3 ms per minute')), ['stalls over 3 ms per minute', '0.00', '1.00']);
    await page.fill('#stall-threshold', '20');
    await page.dispatchEvent('#stall-threshold', 'change');

    // The capture shown last lists its stalls; choosing one centres the interval plot on it.
    assert.deepEqual(await page.$$eval('#stall-longest button', (buttons) => buttons.map((b) => b.textContent)), ['12.000 ms at 30.000 s, not received', '4.000 ms at 10.000 s, not received']);
    await page.click('#stall-longest li:first-child button');
    assert.equal(await page.textContent('#stall-focus'), 'The interval plot shows 12.000 ms at 30.000 s and 50 ms either side.');

    // A name edited on the page is the name in the summary; the summary is the Markdown table.
    await page.fill('#compare-runs li:nth-child(2) input', 'through the hub');
    await page.click('#copy-summary');
    await waitFor(page, () => /copied/.test(document.getElementById('compare-status').textContent));
    const clipboard = await page.evaluate(() => navigator.clipboard.readText());
    const expected = markdownSummary([{ name: 'steady.vcap', figures: command.runs[0].figures }, { name: 'through the hub', figures: command.runs[1].figures }], { version: VERSION });
    assert.equal(clipboard, expected);

    // A large capture: progress shows, and the page answers while the worker decodes.
    const large = path.join(files, 'large.vcap');
    writeFileSync(large, longCapture(LARGE_SECONDS));
    await page.evaluate(() => { window.vantrelOpening = null; });
    await page.setInputFiles('#open-file', large);
    const answeredDuring = [];
    for (;;) {
      const state = await page.evaluate(() => ({ opening: window.vantrelOpening, bar: !document.getElementById('opening').hidden, value: document.getElementById('opening-progress').value }));
      if (state.opening?.done) break;
      if (state.bar && state.value > 0 && state.value < 1) answeredDuring.push(state.value);
    }
    assert.ok(answeredDuring.length > 0, 'the page answered while the capture was being decoded, its progress part way');
    await waitFor(page, () => window.vantrelCompare.runs.length === 3 && window.vantrel?.source === 'large.vcap');
    const largeRun = await page.evaluate(() => window.vantrelCompare.runs[2].figures);
    assert.equal(largeRun.mouseEvents, await page.evaluate(() => window.vantrel.snapshot.mouse.total));
    assert.ok(largeRun.durationSeconds >= LARGE_SECONDS - 1, `${largeRun.durationSeconds} s`);
    // The header stays at the top of the window while scrolling; not over the picture.
    await page.addStyleTag({ content: 'header { position: static !important; }' });
    await page.locator('#compare').screenshot({ path: path.join(outputFolder, 'compare.png') });

    // The report, saved and opened from disk in a fresh page, the server gone.
    const [download] = await Promise.all([page.waitForEvent('download'), page.click('#save-report')]);
    const report = path.join(files, 'report.html');
    await download.saveAs(report);
    await new Promise((resolve) => server.close(resolve));
    const fresh = await browser.newPage();
    await fresh.goto(pathToFileURL(report).href);
    const saved = await fresh.evaluate(() => ({
      scripts: document.scripts.length,
      head: [...document.querySelectorAll('tr:first-child th')].map((th) => th.textContent),
      rows: document.querySelectorAll('tr').length,
      images: [...document.images].map((image) => image.complete && image.naturalWidth > 0),
    }));
    assert.deepEqual(saved, { scripts: 0, head: ['', 'steady.vcap', 'through the hub', 'large.vcap'], rows: table.length, images: [true, true, true] });
    assert.deepEqual(pageErrors, []);
  } finally {
    await browser.close();
    server.close();
    rmSync(profile, { recursive: true, force: true, maxRetries: 10 });
    rmSync(files, { recursive: true, force: true });
  }
  console.log('ok');
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
