// For the page benchmark (?bench=): how long after the program emitted it the newest mouse record
// is on screen. The page takes the program's records from its first on (its history), so the
// mouse deltas added up give the newest one's time on the program's clock; the program's run (its
// server's start, Unix ms, from a /records answer's head) puts that on the wall clock, a few ms
// late at most.

export class EmissionLag {
  constructor() {
    this.runMillis = NaN;
    this.mouseNanos = 0;
    this.lags = [];
    this.newest = 0; // the highest record number taken, when the records came numbered
    fetch('/records?after=0&since=0', { cache: 'no-store' })
      .then((answer) => answer.arrayBuffer())
      .then((bytes) => {
        const view = new DataView(bytes);
        this.runMillis = view.getUint32(4) * 4294967296 + view.getUint32(8);
      });
  }

  // A snapshot of the live stream's worker (live_work.js): the mouse deltas it took, added up,
  // and the newest record's number.
  take(message) {
    if (message.type !== 'snapshot') return;
    this.mouseNanos = message.emittedMouseNanos;
    this.newest = message.newest;
  }

  // The newest record taken is drawn now.
  drawn(nowMillis = Date.now()) {
    if (Number.isFinite(this.runMillis) && this.mouseNanos > 0) this.lags.push(nowMillis - (this.runMillis + this.mouseNanos / 1e6));
  }

  // {medianMillis, maxMillis} over the draws since `from` (an index into the lags).
  summary(from) {
    const lags = this.lags.slice(from).sort((a, b) => a - b);
    return { medianMillis: lags[Math.floor(lags.length / 2)] ?? NaN, maxMillis: lags.at(-1) ?? NaN };
  }
}
