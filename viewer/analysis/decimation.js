// Fitting long series into a plot's width: for each of a few hundred columns of time, the
// shortest and the longest value in it, so that a stall of one record still shows whatever the
// span. Pure.

const NANOS_PER_SECOND = 1e9;
export const SERIES_BUCKETS = 600;

// The least and greatest value in each of `buckets` equal spans of [startNanos, endNanos]; empty
// when that span is empty or unknown (an empty window), so that no plot is handed NaN. The spans
// are counted from `originNanos`, not from the window's start, so that as a window of a fixed
// length slides, each column keeps its place in time and its values (one more column may show at
// the ends).
export function envelope(timesNanos, values, startNanos, endNanos, originNanos, buckets = SERIES_BUCKETS) {
  const x = [];
  const low = [];
  const high = [];
  const span = (endNanos - startNanos) / buckets;
  if (!(span > 0) || !Number.isFinite(span) || !Number.isFinite(originNanos)) return { x, low, high };
  const firstColumn = Math.floor((startNanos - originNanos) / span);
  let bucket = -1;
  // x only grows: a break's gap may share its column with the points around it.
  const push = (xSeconds, lowValue, highValue) => {
    const previous = x.length > 0 ? x[x.length - 1] : -Infinity;
    x.push(xSeconds > previous ? xSeconds : previous + 1e-9);
    low.push(lowValue);
    high.push(highValue);
  };
  for (let i = 0; i < timesNanos.length; i++) {
    const value = values[i];
    const b = Math.max(0, Math.min(buckets, Math.floor((timesNanos[i] - originNanos) / span) - firstColumn));
    if (Number.isNaN(value)) {
      // No interval here (the first record after a reconnect): the line ends rather than run
      // across the break.
      if (low.length > 0 && low[low.length - 1] !== null) push((timesNanos[i] - originNanos) / NANOS_PER_SECOND, null, null);
      bucket = -1;
      continue;
    }
    if (b !== bucket) {
      bucket = b;
      push(((firstColumn + b + 0.5) * span) / NANOS_PER_SECOND, value, value);
    } else {
      const last = low.length - 1;
      if (value < low[last]) low[last] = value;
      if (value > high[last]) high[last] = value;
    }
  }
  return { x, low, high };
}
