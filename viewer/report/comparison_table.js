// The comparison table's rows, the better value in each, and the table as Markdown: shared by the
// page, its saved report and `node viewer/report.mjs`, so that all three say the same.

import { PERCENTILE_SAMPLES } from '../analysis/numeric.js';

export const TOO_FEW = 'too few';

const fixed = (digits) => (value) => (Number.isFinite(value) ? value.toFixed(digits) : '–');
const grouped = (digits) => (value) => {
  if (!Number.isFinite(value)) return '–';
  const [whole, fraction] = value.toFixed(digits).split('.');
  const withCommas = whole.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return fraction === undefined ? withCommas : `${withCommas}.${fraction}`;
};

export function durationText(seconds) {
  if (!Number.isFinite(seconds)) return '–';
  if (seconds < 60) return `${seconds.toFixed(1)} s`;
  const whole = Math.round(seconds);
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const rest = String(whole % 60).padStart(2, '0');
  return hours > 0 ? `${hours} h ${String(minutes).padStart(2, '0')} min ${rest} s` : `${minutes} min ${rest} s`;
}

// A stall entry's per-minute figure of one cause ('heldBack' or 'notReceived'): its share of the
// entry's stalls, over the entry's own time.
const causePerMinute = (entry, cause) => (entry ? (entry.count > 0 ? (entry.perMinute * entry.byCause[cause]) / entry.count : entry.perMinute) : undefined);
const CAUSES = [['heldBack', 'held back in the computer'], ['notReceived', 'not received']];

// The rows for runs' figures (comparison.js), each {label, better: 'lower' | null, value(figures),
// text(value), tooFew(figures)?}. Better is marked only where it does not depend on the hand or
// the monitor: a mouse reports only while it moves (rate, long intervals, the longest while
// moving at its polling rate) and the refresh rate is the monitor's. The stall rows follow the
// thresholds of the first run.
export function comparisonRows(figuresList) {
  const thresholds = figuresList[0]?.stallsPerMinute.map((s) => s.millis) ?? [];
  const factor = figuresList[0]?.missedReports.factor;
  return [
    { label: 'duration', better: null, value: (f) => f.durationSeconds, text: durationText },
    { label: 'time in use', better: null, value: (f) => f.movingSeconds, text: durationText },
    { label: 'mouse events/s', better: null, value: (f) => f.eventsPerSecond, text: grouped(0) },
    { label: 'median mouse interval (µs)', better: null, value: (f) => f.mouseIntervalMicros.median, text: grouped(1) },
    { label: 'p99 mouse interval (µs)', better: null, value: (f) => f.mouseIntervalMicros.p99, text: grouped(1), tooFew: (f) => f.mouseIntervals < PERCENTILE_SAMPLES.p99 },
    { label: 'p99.9 mouse interval (µs)', better: null, value: (f) => f.mouseIntervalMicros.p999, text: grouped(1), tooFew: (f) => f.mouseIntervals < PERCENTILE_SAMPLES.p999 },
    { label: 'longest mouse interval (µs)', better: null, value: (f) => f.mouseIntervalMicros.longest, text: grouped(1) },
    { label: 'longest interval in use (ms)', better: null, value: (f) => f.longestMovingMillis, text: fixed(3) },
    { label: 'interval spread in use (µs)', better: 'lower', value: (f) => f.spreadMicros, text: grouped(1) },
    ...thresholds.flatMap((millis, t) => [
      { label: `stalls over ${millis} ms per minute`, better: 'lower', value: (f) => f.stallsPerMinute[t]?.perMinute, text: fixed(2) },
      { label: `stalls over ${millis} ms per minute in use`, better: 'lower', value: (f) => f.stallsPerMinute[t]?.perMovingMinute, text: fixed(2) },
      ...CAUSES.map(([cause, words]) => ({ label: `stalls over ${millis} ms ${words} per minute`, better: 'lower', value: (f) => causePerMinute(f.stallsPerMinute[t], cause), text: fixed(2) })),
    ]),
    { label: 'reports delivered late', better: 'lower', value: (f) => f.reportsDeliveredLate, text: grouped(0) },
    { label: `missed reports (${factor} × own interval) per minute`, better: 'lower', value: (f) => f.missedReports.perMinute, text: fixed(2) },
    { label: `missed reports (${factor} × own interval) per minute in use`, better: 'lower', value: (f) => f.missedReports.perMovingMinute, text: fixed(2) },
    { label: 'refresh rate (Hz)', better: null, value: (f) => f.refreshHz, text: fixed(2) },
    { label: 'missed refreshes per minute', better: 'lower', value: (f) => f.missedRefreshesPerMinute, text: fixed(2) },
    { label: 'input age median (ms)', better: 'lower', value: (f) => f.inputAgeMillis.median, text: fixed(3) },
    { label: 'input age p99 (ms)', better: 'lower', value: (f) => f.inputAgeMillis.p99, text: fixed(3), tooFew: (f) => f.movingFrames < PERCENTILE_SAMPLES.p99 },
    { label: 'mouse events per frame', better: null, value: (f) => f.eventsPerFrame, text: fixed(2) },
    ...deviceRows(figuresList, thresholds),
  ];
}

// Rows for each Raw Input device any run has, by device number, named as the first run that has
// it names it; none when no run has raw reports.
function deviceRows(figuresList, thresholds) {
  const names = new Map();
  for (const f of figuresList) for (const d of f.devices ?? []) if (!names.has(d.number)) names.set(d.number, d.name);
  return [...names.keys()].sort((a, b) => a - b).flatMap((number) => {
    const prefix = `device ${number} (${names.get(number)})`;
    const of = (f) => f.devices?.find((d) => d.number === number);
    return [
      { label: `${prefix}: reports`, better: null, value: (f) => of(f)?.reports, text: grouped(0) },
      { label: `${prefix}: reports/s`, better: 'higher', value: (f) => of(f)?.rateHz, text: grouped(0) },
      { label: `${prefix}: median interval (µs)`, better: 'lower', value: (f) => of(f)?.intervalMicros.median, text: grouped(1) },
      { label: `${prefix}: p99 interval (µs)`, better: 'lower', value: (f) => of(f)?.intervalMicros.p99, text: grouped(1) },
      { label: `${prefix}: p99.9 interval (µs)`, better: 'lower', value: (f) => of(f)?.intervalMicros.p999, text: grouped(1) },
      { label: `${prefix}: longest interval while moving (ms)`, better: 'lower', value: (f) => of(f)?.longestMovingMillis, text: fixed(3) },
      ...thresholds.map((millis, t) => ({
        label: `${prefix}: stalls over ${millis} ms per minute`,
        better: 'lower',
        value: (f) => of(f)?.stallsPerMinute[t]?.perMinute,
        text: fixed(2),
      })),
      ...thresholds.flatMap((millis, t) => CAUSES.map(([cause, words]) => ({
        label: `${prefix}: stalls over ${millis} ms ${words} per minute`,
        better: 'lower',
        value: (f) => causePerMinute(of(f)?.stallsPerMinute[t], cause),
        text: fixed(2),
      }))),
      { label: `${prefix}: reports delivered late`, better: 'lower', value: (f) => of(f)?.reportsDeliveredLate, text: grouped(0) },
      { label: `${prefix}: counts per pixel`, better: null, value: (f) => of(f)?.countsPerPixel, text: fixed(3) },
    ];
  });
}

// {rows: [{label, cells: [text], best: [run indices]}]}: best is empty when the row has no
// better side, fewer than two runs have a value, or all values are equal.
export function comparisonTable(figuresList) {
  return {
    rows: comparisonRows(figuresList).map((row) => {
      const values = figuresList.map((f) => (row.tooFew?.(f) ? NaN : row.value(f)));
      const cells = values.map((v, i) => (row.tooFew?.(figuresList[i]) ? TOO_FEW : row.text(v)));
      const known = values.map((v, i) => [v, i]).filter(([v]) => Number.isFinite(v));
      let best = [];
      if (row.better && known.length >= 2) {
        const target = Math.min(...known.map(([v]) => v));
        // Compared as shown: values that print the same are the same.
        if (!known.every(([v]) => row.text(v) === row.text(target))) best = known.filter(([v]) => row.text(v) === row.text(target)).map(([, i]) => i);
      }
      return { label: row.label, cells, best };
    }),
  };
}

const cellText = (text) => text.replace(/\|/g, '\\|');

// The table as Markdown, the better value in each row in bold. `version`: the program's, when
// the page was served by it.
export function markdownSummary(runs, { version = null } = {}) {
  const table = comparisonTable(runs.map((r) => r.figures));
  const lines = [];
  lines.push(`${version ? `vantrel ${version}; the` : 'The'} better value in bold, in the rows where better does not depend on the hand or the monitor.`);
  lines.push('');
  lines.push(`| | ${runs.map((r) => cellText(r.name)).join(' | ')} |`);
  lines.push(`|---|${runs.map(() => '---:').join('|')}|`);
  for (const row of table.rows) {
    const cells = row.cells.map((text, i) => (row.best.includes(i) ? `**${text}**` : text));
    lines.push(`| ${row.label} | ${cells.map(cellText).join(' | ')} |`);
  }
  return `${lines.join('\n')}\n`;
}
