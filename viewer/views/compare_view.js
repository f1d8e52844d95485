// The comparison of up to MAX_RUNS runs on the page: the runs with their names and colours, the
// table of figures side by side with the better value marked, the overlaid plots, and the two
// ways to hand it over ("Copy summary", "Save report").

import uPlot from '../node_modules/uplot/dist/uPlot.esm.js';
import { withThresholds } from '../analysis/comparison.js';
import { comparisonTable, markdownSummary } from '../report/comparison_table.js';
import { reportHtml } from '../report/report_html.js';
import { publishComparison } from './test_hooks.js';

export const MAX_RUNS = 6;
const COLORS = ['#2f6fdb', '#d9432f', '#2f8f3a', '#d9901a', '#7a4fd1', '#c2187a'];
const PLOT_HEIGHT = 230;

// The program's version, when it served this page (it answers /version.json); null otherwise.
export async function servedVersion() {
  if (!/^https?:$/.test(location.protocol)) return null;
  try {
    const response = await fetch('/version.json', { cache: 'no-store' });
    if (!response.ok) return null;
    const body = await response.json();
    return body?.product === 'vantrel' && typeof body.version === 'string' ? body.version : null;
  } catch {
    return null;
  }
}

function element(tag, properties = {}, children = []) {
  const node = Object.assign(document.createElement(tag), properties);
  for (const child of children) node.append(child);
  return node;
}

// The page's elements the comparison fills and listens to.
function pageElements() {
  const $ = (id) => document.getElementById(id);
  return {
    runs: $('compare-runs'),
    table: $('compare-table'),
    empty: $('compare-empty'),
    plots: { mouse: $('compare-plot-mouse'), frames: $('compare-plot-frames'), stalls: $('compare-plot-stalls') },
    copy: $('copy-summary'),
    save: $('save-report'),
    status: $('compare-status'),
  };
}

export class CompareView {
  // show(source): shows a run in the page's figures; download(blob, extension); rule: the stall
  // rule as the page states it, for the report.
  constructor({ show, download, rule }, elements = pageElements()) {
    this.elements = elements;
    this.show = show;
    this.download = download;
    this.rule = rule;
    this.runs = [];
    this.charts = [];
    this.version = null;
    servedVersion().then((version) => {
      this.version = version;
      this.publish();
    });
    elements.copy.addEventListener('click', () => this.copySummary());
    elements.save.addEventListener('click', () => this.saveReport());
    new ResizeObserver(() => this.drawPlots()).observe(elements.plots.mouse);
    this.render();
  }

  get full() {
    return this.runs.length >= MAX_RUNS;
  }

  // The person set another threshold: every run's stalls over the new ones.
  setThresholds(thresholdsMillis) {
    for (const run of this.runs) run.analysis = withThresholds(run.run, run.analysis, thresholdsMillis);
    this.render();
  }

  // run: {name, source (what show() is given), analysis: runAnalysis's, run: its run}. False
  // when full.
  add(run) {
    if (this.full) return false;
    const color = COLORS.find((c) => !this.runs.some((r) => r.color === c));
    this.runs.push({ ...run, color });
    this.render();
    return true;
  }

  remove(run) {
    this.runs = this.runs.filter((r) => r !== run);
    this.render();
  }

  named() {
    return this.runs.map((r) => ({ name: r.name, figures: r.analysis.figures }));
  }

  summary() {
    return markdownSummary(this.named(), { version: this.version });
  }

  render() {
    this.renderRuns();
    this.renderTable();
    this.drawPlots();
    this.publish();
  }

  renderRuns() {
    const { runs, empty, copy, save } = this.elements;
    runs.replaceChildren(...this.runs.map((run) => {
      const name = element('input', { type: 'text', value: run.name, className: 'run-name', ariaLabel: 'run name' });
      name.addEventListener('input', () => {
        run.name = name.value;
        this.renderTable();
        this.drawPlots();
        this.publish();
      });
      const show = element('button', { type: 'button', textContent: 'Show' });
      show.addEventListener('click', () => this.show(run.source));
      const remove = element('button', { type: 'button', textContent: 'Remove', className: 'remove' });
      remove.addEventListener('click', () => this.remove(run));
      return element('li', {}, [element('span', { className: 'swatch', style: `background:${run.color}` }), name, show, remove]);
    }));
    empty.hidden = this.runs.length > 0;
    copy.disabled = save.disabled = this.runs.length === 0;
  }

  renderTable() {
    const table = comparisonTable(this.runs.map((r) => r.analysis.figures));
    const head = element('tr', {}, [element('th'), ...this.runs.map((r) => element('th', {}, [element('span', { className: 'swatch', style: `background:${r.color}` }), r.name]))]);
    const rows = table.rows.map((row) => element('tr', {}, [
      element('th', { textContent: row.label }),
      ...row.cells.map((text, i) => element('td', { textContent: text, className: row.best.includes(i) ? 'best' : '' })),
    ]));
    this.elements.table.replaceChildren(...(this.runs.length ? [head, ...rows] : []));
  }

  // Rebuilt whenever the runs change: each has as many series as there are runs.
  drawPlots() {
    for (const chart of this.charts) chart.destroy();
    this.charts = [];
    if (this.runs.length === 0) return;
    const { plots } = this.elements;
    const style = getComputedStyle(document.documentElement);
    const dim = style.getPropertyValue('--text-dim').trim();
    const grid = style.getPropertyValue('--grid').trim();
    const axis = (label, extra = {}) => ({ label, stroke: dim, grid: { stroke: grid, width: 1 }, ticks: { stroke: grid, width: 1 }, labelSize: 18, font: '11px system-ui, sans-serif', labelFont: '12px system-ui, sans-serif', ...extra });
    const make = (container, xLabel, yLabel, series, data, scales, points = false) => {
      const chart = new uPlot({
        width: Math.max(300, container.clientWidth),
        height: PLOT_HEIGHT,
        scales,
        axes: [axis(xLabel), axis(yLabel, { size: 56 })],
        series: [{ label: xLabel }, ...series.map((run) => (points
          ? { label: run.name, stroke: run.color, fill: run.color, width: 0, paths: () => null, points: { show: true, size: 6, fill: run.color, stroke: run.color } }
          : { label: run.name, stroke: run.color, width: 1.5, spanGaps: true, points: { show: false } }))],
        cursor: { y: false, points: { show: false } },
      }, data, container);
      this.charts.push(chart);
    };
    const joined = (pick) => uPlot.join(this.runs.map((run) => {
      const { x, y } = pick(run.analysis.plots);
      return [x, y];
    }));
    const share = { x: { time: false, distr: 3, log: 10 }, y: { range: [0, 1] } };
    make(plots.mouse, 'mouse interval (µs, log scale)', 'share at or below', this.runs, joined((p) => ({ x: p.mouseCdf.x, y: p.mouseCdf.share })), share);
    make(plots.frames, 'frame interval (ms, log scale)', 'share at or below', this.runs, joined((p) => ({ x: p.frameCdf.x, y: p.frameCdf.share })), share);
    const anyStall = this.runs.some((r) => r.analysis.plots.stalls.x.length > 0);
    make(plots.stalls, 'time in the run (s)', 'stall (ms)', this.runs,
      anyStall ? joined((p) => ({ x: p.stalls.x, y: p.stalls.millis })) : [[], ...this.runs.map(() => [])],
      { x: { time: false }, y: { range: (u, min, max) => [0, Math.max(1, max ?? 1) * 1.1] } }, true);
  }

  publish() {
    publishComparison({ runs: this.named(), summary: this.summary(), version: this.version });
  }

  async copySummary() {
    const text = this.summary();
    try {
      await navigator.clipboard.writeText(text);
      this.say('Summary copied as Markdown.');
    } catch (error) {
      this.say(`The clipboard refused the summary (${error.message}).`);
    }
  }

  saveReport() {
    const titles = ['Mouse intervals, cumulative', 'Frame intervals, cumulative', 'Stalls over time'];
    const images = this.charts.map((chart, i) => ({ title: titles[i], dataUrl: chart.ctx.canvas.toDataURL('image/png') }));
    const html = reportHtml({
      runs: this.runs,
      table: comparisonTable(this.runs.map((r) => r.analysis.figures)),
      images,
      version: this.version,
      createdAt: new Date(),
      rule: this.rule,
    });
    this.download(new Blob([html], { type: 'text/html' }), 'html');
    this.say('Report saved.');
  }

  say(text) {
    this.elements.status.textContent = text;
  }
}
