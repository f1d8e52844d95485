// The page's plots: uPlot set-up, colours from the page's theme, and their drawing, which the
// page's one DrawScheduler paces (draw_scheduler.js): a plot is drawn when its data changed, while
// it is on screen, one per animation frame.

import uPlot from '../node_modules/uplot/dist/uPlot.esm.js';

import { breakMarks } from './break_marks.js';
import { DrawScheduler } from './draw_scheduler.js';

const onFrame = () => scheduler.frame(performance.now());
const scheduler = new DrawScheduler((delayMillis) => {
  if (delayMillis > 0) setTimeout(() => requestAnimationFrame(onFrame), delayMillis);
  else requestAnimationFrame(onFrame);
});
document.addEventListener('visibilitychange', () => scheduler.visible(document.visibilityState === 'visible'));
scheduler.visible(document.visibilityState === 'visible');
const plotNames = new Map(); // container -> its plot's name in the scheduler
const onScreen = new IntersectionObserver((entries) => {
  for (const entry of entries) scheduler.seen(plotNames.get(entry.target), entry.isIntersecting);
}, { rootMargin: '200px' });

const PLOT_HEIGHT = 190;

export function theme() {
  const style = getComputedStyle(document.documentElement);
  const get = (name) => style.getPropertyValue(name).trim();
  return {
    text: get('--text-dim'),
    grid: get('--grid'),
    mouse: get('--mouse'),
    mouseAlt: get('--mouse-alt'),
    frame: get('--frame'),
    late: get('--late'),
    mark: get('--mark'),
    wheel: get('--wheel'),
    starved: get('--starved'),
  };
}

export function axis(colors, label, extra = {}) {
  return {
    label,
    stroke: colors.text,
    labelSize: 18,
    labelFont: '12px system-ui, sans-serif',
    font: '11px system-ui, sans-serif',
    grid: { stroke: colors.grid, width: 1 },
    ticks: { stroke: colors.grid, width: 1 },
    ...extra,
  };
}

// Vertical lines at values the plot's owner names (mean, p99, the expected count...).
export function markersPlugin(getMarkers) {
  return {
    hooks: {
      draw: (u) => {
        const { ctx } = u;
        const { top, height } = u.bbox;
        ctx.save();
        ctx.font = `${Math.round(11 * devicePixelRatio)}px system-ui, sans-serif`;
        ctx.textBaseline = 'top';
        let row = 0;
        for (const { value, label, color } of getMarkers()) {
          if (!Number.isFinite(value)) continue;
          const x = Math.round(u.valToPos(value, 'x', true));
          ctx.strokeStyle = color;
          ctx.fillStyle = color;
          ctx.lineWidth = Math.max(1, devicePixelRatio);
          ctx.setLineDash([4 * devicePixelRatio, 3 * devicePixelRatio]);
          ctx.beginPath();
          ctx.moveTo(x, top);
          ctx.lineTo(x, top + height);
          ctx.stroke();
          const width = ctx.measureText(label).width;
          const right = x + 4 + width < u.bbox.left + u.bbox.width;
          ctx.fillText(label, right ? x + 4 : x - 4 - width, top + 2 + row * 14 * devicePixelRatio);
          row++;
        }
        ctx.restore();
      },
    },
  };
}

// Whether two plots' data hold the same values (arrays of numbers, nulls and such arrays).
function sameData(a, b) {
  if (a === b) return true;
  if (!Array.isArray(a) || !Array.isArray(b) || a.length !== b.length) return Object.is(a, b);
  for (let i = 0; i < a.length; i++) if (!sameData(a[i], b[i])) return false;
  return true;
}

// `histogram`: drawn at most once a second.
export function makePlot(container, options, data, { histogram = false } = {}) {
  const plot = new uPlot({ width: Math.max(200, container.clientWidth), height: PLOT_HEIGHT, ...options }, data, container);
  new ResizeObserver(() => plot.setSize({ width: Math.max(200, container.clientWidth), height: PLOT_HEIGHT })).observe(container);
  const name = `plot ${plotNames.size + 1}`;
  plotNames.set(container, name);
  scheduler.add(name, { histogram, onScreen: false });
  onScreen.observe(container);
  let shown = [data, null];
  return {
    plot,
    // Drawing is most of a redraw's cost: a plot whose data (and marked values) did not change
    // is left as it is; one that changed is drawn when the scheduler gets to it.
    set(next, marked = null) {
      if (sameData(shown, [next, marked])) return;
      shown = [next, marked];
      scheduler.want(name, () => plot.batch(() => plot.setData(next)));
    },
  };
}

const seconds = (colors) => axis(colors, 'time (s)');
export const noCursorY = { y: false, points: { show: false } };

// Reconnects, and events the program reported, are marked (break_marks.js) at colors.breakSeconds().
function timeSeries(container, colors, yLabel, series, extra = {}, yScale = {}) {
  const chart = makePlot(
    container,
    {
      scales: { x: { time: false }, y: yScale },
      axes: [seconds(colors), axis(colors, yLabel, { size: 66 })],
      series: [{ label: 'time (s)', value: (u, v) => (v == null ? '-' : v.toFixed(3)) }, ...series],
      cursor: noCursorY,
      plugins: [breakMarks(colors.breakSeconds, colors.late)],
      ...extra,
    },
    [[], ...series.map(() => [])],
  );
  return { set: (next) => chart.set(next, colors.breakSeconds().map((mark) => mark.seconds ?? mark)) };
}

function histogramPlot(container, colors, xLabel, color, getMarkers) {
  const chart = makePlot(
    container,
    {
      // Counts from 0: an axis from near the smallest bar makes a flat distribution look like a ramp.
      scales: { x: { time: false }, y: { range: (u, min, max) => [0, Math.max(1, max ?? 1) * 1.05] } },
      axes: [axis(colors, xLabel), axis(colors, 'count', { size: 56 })],
      series: [
        { label: xLabel },
        { label: 'count', stroke: color, fill: `${color}99`, width: 1, paths: uPlot.paths.bars({ size: [0.92, 40], align: 0 }), points: { show: false } },
      ],
      cursor: noCursorY,
      legend: { show: false },
      plugins: [markersPlugin(getMarkers)],
    },
    [[], []],
    { histogram: true },
  );
  return { set: (next) => chart.set(next, getMarkers().map((marker) => marker.value)) };
}

// A polyline through the points in their own order (the pointer path turns back on itself, which
// uPlot's own line paths, made for ascending x, do not draw).
export function polyline(u, seriesIndex) {
  const [xs, ys] = u.data[seriesIndex];
  const path = new Path2D();
  for (let i = 0; i < xs.length; i++) {
    const x = u.valToPos(xs[i], 'x', true);
    const y = u.valToPos(ys[i], 'y', true);
    if (i === 0) path.moveTo(x, y);
    else path.lineTo(x, y);
  }
  return { stroke: path, fill: null, clip: null };
}

const line = (label, stroke, width = 1.25) => ({ label, stroke, width, points: { show: false } });
const dots = (label, color, size = 7) => ({
  label, stroke: color, fill: color, width: 0, paths: () => null, points: { show: true, size, fill: color, stroke: color },
});

// Points as small squares in one path, filled once: far cheaper than uPlot's arcs for the
// thousands of input ages of a window.
const squares = (label, color, size = 3) => ({
  label, stroke: color, fill: color, width: 0, points: { show: false },
  paths: (u, seriesIndex, first, last) => {
    const xs = u.data[0];
    const ys = u.data[seriesIndex];
    const side = size * devicePixelRatio;
    const path = new Path2D();
    for (let i = first; i <= last; i++) {
      if (ys[i] == null) continue;
      path.rect(u.valToPos(xs[i], 'x', true) - side / 2, u.valToPos(ys[i], 'y', true) - side / 2, side, side);
    }
    return { stroke: null, fill: path, clip: null };
  },
});

// A log scale has no place for 0 (a delta of 0 from a clock that went backwards).
const positive = (values) => values.map((v) => (v > 0 ? v : null));

function binCentres(histogram) {
  return histogram.starts.map((start) => start + histogram.width / 2);
}

export class Plots {
  constructor(elements) {
    const c = theme();
    this.latest = null;
    c.breakSeconds = () => [...(this.latest?.breakSeconds ?? []), ...(this.latest?.noticeMarks ?? [])];
    const marks = (get) => () => (this.latest ? get(this.latest) : []);
    // Logarithmic: a stall of milliseconds must not flatten the 125 µs of an 8 kHz mouse.
    this.mouseIntervals = timeSeries(elements.mouseIntervals, c, 'interval (µs, log scale)', [
      line('shortest', c.mouseAlt),
      line('longest', c.mouse),
    ], {}, { distr: 3, log: 10 });
    this.mouseHistogram = histogramPlot(elements.mouseHistogram, c, 'interval (µs)', c.mouse, marks((s) => [
      { value: s.mouse.intervalMicros.median, label: 'median', color: c.mark },
      { value: s.mouse.intervalMicros.p99, label: 'p99', color: c.late },
    ]));
    this.motion = timeSeries(elements.motion, c, 'speed (px/s)', [line('dx', c.mouse), line('dy', c.mouseAlt)]);
    this.path = makePlot(
      elements.path,
      {
        mode: 2,
        // uPlot takes an x range as the data give it here; a single point would give a range of
        // no width, over which the axis never finishes placing its ticks.
        scales: { x: { time: false, range: (u, min, max) => (min === max && min != null ? uPlot.rangeNum(min, max, 0.1, true) : [min, max]) }, y: { dir: -1 } },
        axes: [axis(c, 'x (px)'), axis(c, 'y (px, down)', { size: 56 })],
        series: [
          {},
          { label: 'pointer', stroke: c.mouse, width: 1, paths: polyline, facets: [{ scale: 'x', auto: true }, { scale: 'y', auto: true }], points: { show: false } },
          { ...dots('button down', c.late, 8), facets: [{ scale: 'x', auto: true }, { scale: 'y', auto: true }] },
          { ...dots('wheel', c.wheel, 8), facets: [{ scale: 'x', auto: true }, { scale: 'y', auto: true }] },
        ],
        cursor: { show: false },
      },
      [null, [[], []], [[], []], [[], []]],
    );
    this.frameIntervals = timeSeries(elements.frameIntervals, c, 'interval (ms)', [
      line('frame interval', c.frame),
      dots('late', c.late, 8),
      dots('no new input while moving', c.starved, 6),
    ]);
    this.frameHistogram = histogramPlot(elements.frameHistogram, c, 'interval (ms)', c.frame, marks((s) => [
      { value: s.frames.intervalMillis.mean, label: 'mean', color: c.mark },
      { value: s.frames.intervalMillis.p99, label: 'p99', color: c.late },
    ]));
    if (elements.inputAge) {
      this.inputAge = timeSeries(elements.inputAge, c, 'input age (ms)', [squares('input age at the frame', c.mouse, 3)]);
      this.ageHistogram = histogramPlot(elements.ageHistogram, c, 'input age (ms)', c.mouse, marks((s) => [
        { value: s.frames.input.ageMillis.median, label: 'median', color: c.mark },
        { value: s.frames.input.ageMillis.p99, label: 'p99', color: c.late },
      ]));
      this.perFrame = histogramPlot(elements.perFrame, c, 'mouse events in the frame', c.frame, marks((s) => [
        { value: s.frames.input.eventsPerFrame.expected, label: 'expected', color: c.mark },
      ]));
      this.phase = histogramPlot(elements.phase, c, 'phase in the frame interval (0 = after a frame, 1 = the next)', c.mouseAlt, () => []);
    }
  }

  update(s) {
    this.latest = s;
    const m = s.mouse;
    const f = s.frames;
    this.mouseIntervals.set([m.intervalSeries.x, positive(m.intervalSeries.low), positive(m.intervalSeries.high)]);
    this.mouseHistogram.set([binCentres(m.intervalHistogram), m.intervalHistogram.counts]);
    this.motion.set([m.motion.x, m.motion.dxPerSecond, m.motion.dyPerSecond]);
    this.path.set([null, [m.path.x, m.path.y], [m.clicks.x, m.clicks.y], [m.wheel.x, m.wheel.y]]);
    this.frameIntervals.set([f.series.x, f.series.intervalMillis, f.series.lateMarks, f.input.starvedMarks]);
    this.frameHistogram.set([binCentres(f.intervalHistogram), f.intervalHistogram.counts]);
    if (this.inputAge) {
      const input = f.input;
      this.inputAge.set([input.ageSeries.x, input.ageSeries.ageMillis]);
      this.ageHistogram.set([binCentres(input.ageHistogram), input.ageHistogram.counts]);
      this.perFrame.set([input.eventsPerFrame.counts.map((_, i) => i), input.eventsPerFrame.counts]);
      this.phase.set([input.phase.counts.map((_, i) => (i + 0.5) / input.phase.counts.length), input.phase.counts]);
    }
  }
}
