// Numeric kernels the analyses share: ranks, summaries, histograms, rates and cumulative
// distributions. Pure: each call allocates what it needs and keeps nothing.

const NANOS_PER_SECOND = 1e9;
const RATE_WINDOW_NANOS = NANOS_PER_SECOND;
// The fewest samples a percentile needs to say anything: with fewer it is shown as too few.
export const PERCENTILE_SAMPLES = { p99: 100, p999: 1000 };

// The value of rank k (from 0) in place: afterwards values[k] holds it, nothing before it is
// greater and nothing after it smaller. Quickselect: linear on average, where a sort of the
// 80,000 intervals of 10 s at 8 kHz would cost several times more on every redraw.
function select(values, k) {
  let low = 0;
  let high = values.length - 1;
  while (high > low) {
    const pivot = values[(low + high) >>> 1];
    let i = low;
    let j = high;
    while (i <= j) {
      while (values[i] < pivot) i++;
      while (values[j] > pivot) j--;
      if (i <= j) {
        const swap = values[i];
        values[i++] = values[j];
        values[j--] = swap;
      }
    }
    if (k <= j) high = j;
    else if (k >= i) low = i;
    else break;
  }
  return values[k];
}

// Linear between the two nearest ranks; NaN when empty. Reorders `values`.
export function percentile(values, fraction) {
  const n = values.length;
  if (n === 0) return NaN;
  const position = (n - 1) * fraction;
  const below = Math.floor(position);
  const low = select(values, below);
  if (position === below) return low;
  let high = Infinity;
  for (let i = below + 1; i < n; i++) if (values[i] < high) high = values[i];
  return low + (high - low) * (position - below);
}

// Count, mean, population standard deviation, median, p99, min and max. Reorders `values`.
export function summarize(values) {
  const n = values.length;
  if (n === 0) return { count: 0, mean: NaN, std: NaN, median: NaN, p99: NaN, min: NaN, max: NaN };
  let sum = 0;
  let min = Infinity;
  let max = -Infinity;
  for (let i = 0; i < n; i++) {
    const v = values[i];
    sum += v;
    if (v < min) min = v;
    if (v > max) max = v;
  }
  const mean = sum / n;
  let squares = 0;
  for (let i = 0; i < n; i++) squares += (values[i] - mean) ** 2;
  return {
    count: n,
    mean,
    std: Math.sqrt(squares / n),
    median: percentile(values, 0.5),
    p99: percentile(values, 0.99),
    min,
    max,
  };
}

// 1, 2 or 5 times a power of ten, at least `raw`.
export function niceStep(raw) {
  if (!(raw > 0)) return 1;
  const power = 10 ** Math.floor(Math.log10(raw));
  for (const step of [1, 2, 5, 10]) if (step * power >= raw * (1 - 1e-9)) return step * power;
  return 10 * power;
}

// About `targetBins` bins of a round width over the values' 0.5 to 99.5 % range, so that a few
// stalls do not squeeze the rest into one bin; the outer bins also hold what lies beyond.
// Returns bin starts, counts and the width. Reorders `values`.
export function histogram(values, targetBins = 50, minimumWidth = 0) {
  const n = values.length;
  if (n === 0) return { starts: [], counts: [], width: NaN };
  const low = percentile(values, 0.005);
  const high = percentile(values, 0.995);
  const width = Math.max(niceStep((high - low) / targetBins), minimumWidth);
  const first = Math.floor(low / width) * width;
  const bins = Math.max(1, Math.floor((high - first) / width) + 1);
  const counts = new Array(bins).fill(0);
  for (let i = 0; i < n; i++) {
    const bin = Math.floor((values[i] - first) / width);
    counts[bin < 0 ? 0 : bin >= bins ? bins - 1 : bin]++;
  }
  return { starts: counts.map((_, i) => first + i * width), counts, width };
}

// Records per second over the second before `endNanos` (over the whole span when shorter).
export function rateHz(timesNanos, endNanos) {
  const n = timesNanos.length;
  if (n < 2) return NaN;
  const span = endNanos - timesNanos[0];
  if (span < RATE_WINDOW_NANOS) return span > 0 ? ((n - 1) * NANOS_PER_SECOND) / span : NaN;
  let inside = 0;
  for (let i = n - 1; i >= 0 && timesNanos[i] > endNanos - RATE_WINDOW_NANOS; i--) inside++;
  return (inside * NANOS_PER_SECOND) / RATE_WINDOW_NANOS;
}

// The share of the values at or below each of `binsPerDecade` steps per decade, from the decade
// of the least positive value to that of the greatest: a distribution on a log axis in a few
// hundred points, whatever the number of values, and without a sort. Values of 0 or less count
// at the first step. Returns {x, share}; both empty when there are no values.
export function logCdf(values, binsPerDecade = 40) {
  let min = Infinity;
  let max = -Infinity;
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    if (v > 0 && v < min) min = v;
    if (v > max) max = v;
  }
  if (!(max > 0)) return { x: [], share: [] };
  const firstDecade = Math.floor(Math.log10(min));
  const steps = Math.max(1, Math.ceil((Math.log10(max) - firstDecade) * binsPerDecade));
  const counts = new Float64Array(steps + 1);
  for (let i = 0; i < values.length; i++) {
    const v = values[i];
    const step = v > 0 ? Math.ceil((Math.log10(v) - firstDecade) * binsPerDecade - 1e-9) : 0;
    counts[Math.min(steps, Math.max(0, step))]++;
  }
  // From a step below the least value, where none is, so that the curve rises from 0.
  const x = [10 ** (firstDecade - 1 / binsPerDecade)];
  const share = [0];
  let below = 0;
  for (let step = 0; step <= steps; step++) {
    below += counts[step];
    x.push(10 ** (firstDecade + step / binsPerDecade));
    share.push(below / values.length);
  }
  return { x, share };
}
