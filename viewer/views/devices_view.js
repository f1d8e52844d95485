// The Devices panel: each Raw Input device's name and ids, its figures in one table, and per device
// its report interval over time, their histogram and the path its counts make. Shown only once
// raw reports have come; drawn from raw_analysis.js' figures.

import uPlot from '../node_modules/uplot/dist/uPlot.esm.js';

import { deviceName } from '../decode/device_table.js';
import { axis, makePlot, markersPlugin, noCursorY, polyline, theme } from './plots.js';

const widened = (u, min, max) => (min === max && min != null ? uPlot.rangeNum(min, max, 0.1, true) : [min, max]);
const hex = (id) => (id === null || id === undefined ? '–' : id.toString(16).toUpperCase().padStart(4, '0'));

export class DevicesView {
  // `format`: {number(value, digits), integer(value)} as the page shows numbers.
  constructor(elements, format) {
    this.section = elements.section;
    this.rows = elements.rows;
    this.cards = elements.cards;
    this.format = format;
    this.shown = new Map(); // device number -> {row, card, plots}
  }

  // `analysis` as analyzeRaw gives it (null: no raw reports); `devices` the device table or null.
  update(analysis, devices) {
    const list = analysis?.devices ?? [];
    this.section.hidden = list.length === 0;
    const { number, integer } = this.format;
    for (const d of list) {
      const entry = this.shown.get(d.number) ?? this.add(d.number);
      const known = devices?.find((device) => device.number === d.number);
      const cells = [
        deviceName(d.number, devices),
        known ? `${known.nameKnown === false ? '–' : `${hex(known.vendorId)}:${hex(known.productId)}`}${known.connected ? '' : ', disconnected'}` : '–',
        integer(d.reports),
        integer(d.rateHz),
        number(d.intervalMicros.median, 1),
        number(d.intervalMicros.p99, 1),
        number(d.intervalMicros.p999, 1),
        ...d.stalls.thresholds.map((t) => integer(t.count)),
        number(d.stalls.longestMovingMillis, 3),
        `${integer(d.counts.x)}, ${integer(d.counts.y)}`,
        number(d.countsPerPixel, 3),
      ];
      cells.forEach((text, i) => {
        const cell = entry.row.cells[i] ?? entry.row.insertCell();
        if (cell.textContent !== text) cell.textContent = text;
      });
      entry.row.title = known?.path ?? '';
      entry.title.textContent = `Device ${d.number}: ${deviceName(d.number, devices)}`;
      entry.markers = [
        { value: d.intervalMicros.median, label: 'median', color: entry.colors.mark },
        { value: d.intervalMicros.p99, label: 'p99', color: entry.colors.late },
        { value: d.intervalMicros.p999, label: 'p99.9', color: entry.colors.late },
      ];
      entry.intervals.set([d.series.x, d.series.intervalMicros]);
      const { starts, width, counts } = d.histogram;
      entry.histogram.set([starts.map((s) => s + width / 2), counts], entry.markers.map((m) => m.value));
      entry.path.set([null, [d.path.x, d.path.y]]);
    }
  }

  add(deviceNumber) {
    const colors = theme();
    const row = this.rows.insertRow();
    row.dataset.device = String(deviceNumber);
    const card = document.createElement('div');
    card.className = 'cards device';
    card.dataset.device = String(deviceNumber);
    const title = document.createElement('h2');
    const figure = (caption, wide = false) => {
      const element = document.createElement('figure');
      element.className = wide ? 'card wide' : 'card';
      element.innerHTML = `<figcaption>${caption}</figcaption><div class="plot"></div>`;
      card.append(element);
      return element.querySelector('.plot');
    };
    card.append(title);
    this.cards.append(card);
    const entry = { row, card, title, colors, markers: [] };
    entry.intervals = makePlot(figure('Time between reports <em>µs; the longest in each span when there are many</em>', true), {
      scales: { x: { time: false }, y: { distr: 3 } },
      axes: [axis(colors, 'time (s)'), axis(colors, 'µs', { size: 66 })],
      series: [{ label: 'time (s)' }, { label: 'interval (µs)', stroke: colors.mouseAlt, width: 1, points: { show: false } }],
      cursor: noCursorY,
    }, [[], []]);
    entry.histogram = makePlot(figure('Report interval histogram <em>µs; median, p99 and p99.9 marked</em>'), {
      scales: { x: { time: false } },
      axes: [axis(colors, 'µs'), axis(colors, 'count', { size: 56 })],
      series: [{ label: 'µs' }, { label: 'count', stroke: colors.mouse, fill: `${colors.mouse}99`, width: 1, paths: uPlot.paths.bars({ size: [0.92, 40], align: 0 }), points: { show: false } }],
      cursor: noCursorY,
      legend: { show: false },
      plugins: [markersPlugin(() => entry.markers)],
    }, [[], []]);
    entry.path = makePlot(figure('Counts path <em>counts from the first report held; y down, as Windows counts</em>'), {
      mode: 2,
      // As the pointer path's: a range of no width never finishes placing its ticks.
      scales: { x: { time: false, range: widened }, y: { dir: -1, range: widened } },
      axes: [axis(colors, 'x counts'), axis(colors, 'y counts', { size: 66 })],
      series: [{}, { label: 'counts', stroke: colors.mouse, width: 1, paths: polyline, facets: [{ scale: 'x', auto: true }, { scale: 'y', auto: true }], points: { show: false } }],
      cursor: { show: false },
      legend: { show: false },
    }, [null, [[], []]]);
    this.shown.set(deviceNumber, entry);
    return entry;
  }
}
