import { EmissionLag } from './bench_lag.js';

// What the page's benchmark (bench/viewer/page_bench.mjs, open_bench.mjs) and its browser tests
// read of it, apart from the page's own code: the page works the same whether anyone reads them.

const WARM_UP_MILLIS = 3000;
const FRAME_MILLIS = 1000 / 60;

// ?bench=SECONDS in `search`: after a 3 s warm-up, counts the browser's animation frames and those
// it skipped over SECONDS, and the time the page's own work took, and reports them to the server
// that served the page (the benchmark's). Only then does the page ask for every animation frame.
// Null without it; else countWork(startMillis) adds the page's work from `startMillis` until now
// (taking in batches, redrawing); take(message) and drawn() follow, for a page the program served
// (`fromProgram`), how long after its emission the newest record is on screen.
export function startBench(search, liveCapture, { fromProgram = false } = {}) {
  const seconds = Number(new URLSearchParams(search).get('bench'));
  if (!(seconds > 0)) return null;
  const bench = { startMillis: NaN, lastMillis: NaN, frames: 0, dropped: 0, workMillis: 0, received: 0, lags: 0, done: false };
  const lag = fromProgram ? new EmissionLag() : null;

  const onFrame = (nowMillis) => {
    requestAnimationFrame(onFrame);
    if (!bench.startMillis) {
      if (liveCapture.received === 0 || performance.now() < WARM_UP_MILLIS) return;
      bench.startMillis = nowMillis;
      bench.lastMillis = nowMillis;
      bench.received = liveCapture.received;
      bench.lags = lag?.lags.length ?? 0;
      fetch('/bench-start', { method: 'POST' });
      return;
    }
    if (bench.done) return;
    bench.frames++;
    bench.dropped += Math.max(0, Math.round((nowMillis - bench.lastMillis) / FRAME_MILLIS) - 1);
    bench.lastMillis = nowMillis;
    if (nowMillis - bench.startMillis >= seconds * 1000) {
      bench.done = true;
      const measuredSeconds = (nowMillis - bench.startMillis) / 1000;
      const report = {
        seconds: measuredSeconds,
        frames: bench.frames,
        dropped: bench.dropped,
        workMillis: bench.workMillis,
        recordsPerSecond: (liveCapture.received - bench.received) / measuredSeconds,
        decodeErrors: liveCapture.decodeErrors,
        received: liveCapture.received,
        opens: liveCapture.opens,
        newestNumber: lag?.newest,
        lag: lag?.summary(bench.lags),
      };
      fetch('/bench-report', { method: 'POST', body: JSON.stringify(report) });
    }
  };
  requestAnimationFrame(onFrame);

  return {
    countWork(startMillis) {
      if (bench.startMillis && !bench.done) bench.workMillis += performance.now() - startMillis;
    },
    take(message) {
      lag?.take(message);
    },
    drawn() {
      lag?.drawn();
    },
  };
}

// The figures last drawn and what drawing them took: {snapshot, source, received, draws, opens, millis}.
export function publishDrawn(drawn) {
  window.vantrel = drawn;
}

// What the comparison shows: {runs, summary, version}.
export function publishComparison(comparison) {
  window.vantrelCompare = comparison;
}

// How far opening a capture file got: {name, fraction, done}.
export function publishOpening(opening) {
  window.vantrelOpening = opening;
}
