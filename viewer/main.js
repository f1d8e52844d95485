// Wires the live stream's worker, opened captures, the comparison and the plots to the page. The
// stream is received, kept and analysed in a worker (live_work.js): what comes here is a few
// snapshots a second, drawn as they come; an opened capture is redrawn from a timer,
// REDRAW_MILLIS apart, when something changed.

import { CompareView } from './views/compare_view.js';
import { parseDeviceTable } from './decode/device_table.js';
import { DevicesView } from './views/devices_view.js';
import { download } from './views/download.js';
import { openCaptureShowingProgress } from './views/open_capture.js';
import { StallsView } from './views/stalls_view.js';
import { StatusView } from './views/status_view.js';
import { defaultStreamUrl, servingProgram, streamUrl } from './sources/connection.js';
import { startLive, wireSaving } from './views/live_view.js';
import { Plots } from './views/plots.js';
import { PERCENTILE_SAMPLES } from './analysis/numeric.js';
import { analyzeRaw } from './analysis/raw_analysis.js';
import { analyze } from './analysis/statistics.js';
import { publishDrawn, startBench } from './views/test_hooks.js';

const REDRAW_MILLIS = 200; // how often the status line, and a changed opened capture, are looked at
const $ = (id) => document.getElementById(id);

let shown = null; // the live stream, or an opened capture file
let paused = false;
let dirty = true;
let shownCount = -1;
let draws = 0;

const plots = new Plots({
  mouseIntervals: $('plot-mouse-intervals'),
  mouseHistogram: $('plot-mouse-histogram'),
  motion: $('plot-motion'),
  path: $('plot-path'),
  frameIntervals: $('plot-frame-intervals'),
  frameHistogram: $('plot-frame-histogram'),
  inputAge: $('plot-input-age'),
  ageHistogram: $('plot-age-histogram'),
  perFrame: $('plot-per-frame'),
  phase: $('plot-phase'),
});

const stalls = new StallsView(plots, { number: (v, d) => number(v, d), integer: (v) => integer(v) });

const devicesView = new DevicesView({ section: $('devices'), rows: $('device-rows'), cards: $('device-cards') }, { number: (v, d) => number(v, d), integer: (v) => integer(v) });

const program = await servingProgram();
const { url, error: urlError } = streamUrl(location.search, defaultStreamUrl(location, program));
if (urlError) showError(urlError);
// From the program that served it, the page takes the records from the program's history over
// HTTP, in batches; given a stream of its own (?ws=), or served from elsewhere, from the stream.
const fromHistory = program !== null && !new URLSearchParams(location.search).has('ws');

// The stream, received, kept across reconnects and analysed in its worker (live_view.js): each
// snapshot is drawn as it comes, so the newest record is on screen without waiting for a tick.
const liveCapture = startLive(url, (message) => {
  if (message.type !== 'snapshot') return;
  if (shown === live) dirty = true;
  bench?.take(message);
  update();
}, fromHistory ? location.origin : null);
const bench = startBench(location.search, liveCapture, { fromProgram: program !== null });
const status = new StatusView($('notices'));
status.onStatus = (reading) => {
  const notes = (reading.computer_stood_still ?? []).map((n) => ({ atUnixMillis: n.at_unix_ms, atStreamNanos: n.at_stream_nanos, millis: n.millis }));
  if (notes.length > 0) liveCapture.send({ type: 'stoodStill', notes });
  const runs = (reading.hand_off_drop_runs ?? []).map((r) => ({ kind: r.kind, records: r.records, sinceStreamNanos: r.since_stream_nanos, atStreamNanos: r.at_stream_nanos }));
  if (runs.length > 0) liveCapture.send({ type: 'dropRuns', runs });
};
if (program) status.start();
const live = { name: 'live', live: liveCapture, get devices() { return liveCapture.devices; } };

// Which device is which, from the program that serves the page: asked at first and again while
// raw reports come (a device may appear, go or come back) or a name is still to come.
const DEVICES_MILLIS = 2000;
let devicesAskedAt = -1;
async function askDevices() {
  const namePending = liveCapture.devices?.some((d) => d.namePending) ?? false;
  if (!program || (devicesAskedAt === liveCapture.rawCount && !namePending)) return;
  devicesAskedAt = liveCapture.rawCount;
  try {
    const response = await fetch('/devices.json', { cache: 'no-store' });
    if (response.ok) {
      liveCapture.devices = parseDeviceTable(await response.text());
      liveCapture.send({ type: 'devices', table: liveCapture.devices });
    }
  } catch {
    // An older program has no table; devices are then shown by number.
  }
}
askDevices();
setInterval(askDevices, DEVICES_MILLIS);
shown = live;
wireSaving(() => shown);

$('pause').addEventListener('click', () => {
  paused = !paused;
  $('pause').textContent = paused ? 'Resume' : 'Pause';
  $('pause').setAttribute('aria-pressed', String(paused));
  liveCapture.send({ type: 'pause', paused });
  dirty = true;
});

$('open-file').addEventListener('change', async (event) => {
  const files = [...event.target.files];
  event.target.value = '';
  for (const file of files) await openFile(file);
});

// Decoded off this thread, with progress; shown at once, and set beside the other runs.
async function openFile(file) {
  try {
    const { run, analysis, shown: first, notice } = await openCaptureShowingProgress(file, stalls.thresholds());
    const opened = { timeline: run.timeline, raw: run.raw, devices: run.devices, name: file.name, file, whole: true, first };
    const cutShort = notice ? ` Note: ${notice}.` : '';
    showSource(opened, `Showing the capture file ${file.name}: ${run.records.toLocaleString()} records, all of them in the figures. The live stream goes on being received.${cutShort}`);
    if (!compare.add({ name: file.name, source: opened, analysis, run })) showError(`${file.name} is shown but not compared: the comparison holds six runs; remove one first.`);
  } catch (error) {
    showError(`Could not open ${file.name}: ${error.message}`);
  }
}

function showSource(source, bannerText) {
  shown = source;
  $('banner-text').textContent = bannerText ?? '';
  $('banner').hidden = source === live;
  for (const note of document.querySelectorAll('h1 small')) {
    if (/^last 10 s|^all of /.test(note.textContent)) note.textContent = note.textContent.replace(/^(last 10 s|all of [^;]*)/, source.whole ? `all of ${source.name}` : 'last 10 s');
  }
  dirty = true;
}

$('back-live').addEventListener('click', () => showSource(live));

$('keep-run').addEventListener('click', async () => {
  const stamp = new Date().toTimeString().slice(0, 8);
  openFile(new File([await liveCapture.capture()], `live ${stamp}`));
});

const compare = new CompareView({
  show: (source) => showSource(source, `Showing ${source.name}, all of it in the figures. The live stream goes on being received.`),
  download: (blob, extension) => download(blob, extension),
  rule: stalls.ruleText(),
});
stalls.onThresholds = (thresholdsMillis) => {
  compare.setThresholds(thresholdsMillis);
  liveCapture.send({ type: 'thresholds', thresholdsMillis });
};
stalls.onFocus = (stall) => liveCapture.send({ type: 'focus', stall });
liveCapture.send({ type: 'thresholds', thresholdsMillis: stalls.thresholds() });

function showError(message) {
  $('error').textContent = message;
  $('error').hidden = false;
}

const PHASE_TEXT = {
  'too-few': 'Too few mouse events between frames yet to judge the phase.',
  flat: 'Flat: mouse events land anywhere in the frame interval, so polling and refresh are independent.',
  peaked:
    'Peaks: mouse events keep landing at the same points of the frame interval, so polling and refresh beat ' +
    'against each other and input reaches frames at a fixed or slowly drifting age.',
};

// One formatter per number of digits: toLocaleString with options makes a new one each call,
// which cost more than any other figure on the page.
const formats = new Map();
function format(digits) {
  if (!formats.has(digits)) formats.set(digits, new Intl.NumberFormat(undefined, { minimumFractionDigits: digits, maximumFractionDigits: digits }));
  return formats.get(digits);
}
const number = (value, digits = 1) => (Number.isFinite(value) ? format(digits).format(value) : '–');
const integer = (value) => (Number.isFinite(value) ? format(0).format(Math.round(value)) : '–');
// A p99 over fewer than PERCENTILE_SAMPLES.p99 values says nothing.
const p99 = (summary, digits) => (summary.count > 0 && summary.count < PERCENTILE_SAMPLES.p99 ? 'too few' : number(summary.p99, digits));
const percent = (value) => (Number.isFinite(value) ? `${(value * 100).toFixed(1)} %` : '–');

function setText(id, text) {
  const element = $(id);
  if (element && element.textContent !== text) element.textContent = text;
}

function showFigures(s) {
  const m = s.mouse;
  const f = s.frames;
  setText('mouse-rate', integer(m.rateHz));
  setText('mouse-mean', number(m.intervalMicros.mean));
  setText('mouse-median', number(m.intervalMicros.median));
  setText('mouse-std', number(m.intervalMicros.std));
  setText('mouse-p99', p99(m.intervalMicros, 1));
  setText('mouse-injected', percent(m.injectedShare));
  setText('mouse-buttons', integer(m.buttons));
  setText('mouse-wheel', integer(m.wheelNotches));
  setText('frame-refresh', number(f.refreshHz, 2));
  setText('frame-mean', number(f.intervalMillis.mean, 3));
  setText('frame-std', number(f.intervalMillis.std, 3));
  setText('frame-p99', p99(f.intervalMillis, 3));
  setText('frame-late', integer(f.late));
  setText('frame-late-total', integer(f.lateTotal));
  const input = f.input;
  setText('input-age-median', number(input.ageMillis.median, 3));
  setText('input-age-p99', p99(input.ageMillis, 3));
  setText('per-frame-mean', number(input.eventsPerFrame.mean, 2));
  setText('per-frame-expected', number(input.eventsPerFrame.expected, 2));
  setText('starved', integer(input.starved));
  setText('moving-frames', integer(input.movingFrames));
  setText('phase-text', PHASE_TEXT[input.phase.shape]);
  setText('per-frame-last', input.eventsPerFrame.lastFrom === null ? '' : `; the last bar: ${integer(input.eventsPerFrame.lastFrom)} or more`);
  const uncertainty = s.clock.offsetUncertaintyMicros;
  setText('alignment-note', Number.isFinite(uncertainty) ? `The two clocks are aligned to within ±${number(uncertainty, 1)} µs.` : 'The two clocks are not aligned yet: that needs both kinds of record.');
  const zeros = s.clock.mouseZeroDeltas + s.clock.frameZeroDeltas;
  setText('clock-note', zeros > 0 ? `${zeros} delta(s) of 0: the program's clock read went backwards.` : '');
}

// From a timer rather than from every animation frame: a page that asks for each animation frame
// keeps the browser making frames, and its main thread busy, even while nothing changes.
function tick() {
  // Asked first, so that a redraw that throws stops only itself, not every later one.
  setTimeout(tick, REDRAW_MILLIS);
  update();
}

function update() {
  const tickStart = performance.now();
  const { received, opens } = liveCapture;
  if (received !== shownCount && shown === live) {
    shownCount = received;
    setText('record-count', integer(received));
  }
  // The live stream's window comes from its worker; an opened capture is analysed here, whole.
  const latest = shown === live ? liveCapture.latest : null;
  // A timeline with no record yet has no window to draw (its figures are NaN).
  const hasRecords = shown === live ? latest !== null : shown.timeline.mouseCount + shown.timeline.frameCount > 0;
  if (dirty && !paused && hasRecords) {
    dirty = false;
    const snapshot = latest?.snapshot ?? shown.first?.snapshot ?? analyze(shown.timeline, shown.whole ? Infinity : undefined);
    snapshot.breakSeconds ??= shown.timeline.breakNanos().map((nanos) => (nanos - snapshot.originNanos) / 1e9);
    snapshot.noticeMarks = shown === live ? status.marks(snapshot) : [];
    const analyzed = performance.now();
    showFigures(snapshot);
    plots.update(snapshot);
    const plotted = performance.now();
    if (latest) stalls.update(null, snapshot, latest.stalls, latest.focus?.series ?? null);
    else stalls.update(shown.timeline, snapshot, shown.first?.stalls);
    stalls.afterDraw();
    bench?.drawn();
    const devices = latest ? latest.devices : shown.raw?.count > 0 ? analyzeRaw(shown.raw, shown.timeline, { windowNanos: Infinity }) : null;
    devicesView.update(devices, shown.devices);
    draws++;
    const millis = { analyze: analyzed - tickStart, plots: plotted - analyzed, stalls: performance.now() - plotted };
    publishDrawn({ snapshot, devices, deviceTable: shown.devices ?? null, source: shown.name, received, draws, opens, millis });
  }
  bench?.countWork(tickStart);
}
tick();
