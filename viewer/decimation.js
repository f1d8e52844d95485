// Fitting long series into a plot's width: for each of a few hundred columns of time, the
// shortest and the longest value in it, so that a stall of one record still shows whatever the
// span. Pure.

const NANOS_PER_SECOND = 1e9;
export const SERIES_BUCKETS = 600;

// The least and greatest value in each of `buckets` equal spans of [startNanos, endNanos]; empty
// when that span is empty or unknown (an empty window), so that no plot is handed NaN.
export function envelope(timesNanos, values, startNanos, endNanos, originNanos, buckets = SERIES_BUCKETS) {
  const x = [];
  const low = [];
  const high = [];
  const span = (endNanos - startNanos) / buckets;
  if (!(span > 0) || !Number.isFinite(span) || !Number.isFinite(originNanos)) return { x, low, high };
  let bucket = -1;
  for (let i = 0; i < timesNanos.length; i++) {
    const value = values[i];
    if (Number.isNaN(value)) continue;
    const b = Math.max(0, Math.min(buckets - 1, Math.floor((timesNanos[i] - startNanos) / span)));
    if (b !== bucket) {
      bucket = b;
      x.push((startNanos + (b + 0.5) * span - originNanos) / NANOS_PER_SECOND);
      low.push(value);
      high.push(value);
    } else {
      const last = low.length - 1;
      if (value < low[last]) low[last] = value;
      if (value > high[last]) high[last] = value;
    }
  }
  return { x, low, high };
}
