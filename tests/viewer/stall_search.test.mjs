import assert from 'node:assert/strict';
import test from 'node:test';

import { StallSearch } from '../../viewer/analysis/stall_search.js';
import { findStalls } from '../../viewer/analysis/stall_analysis.js';
import { WM_MOUSEMOVE } from '../../viewer/decode/records.js';
import { Timeline } from '../../viewer/storage/timeline.js';

const THRESHOLDS = [2, 4, 10, 20];

// A deterministic generator, so that a failure is the same on every run.
function random(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

// A mouse as a device sends it: `rate` reports a second with jitter, moving a fraction of a pixel
// per report (most reports dx = dy = 0 between the pixel steps), with gaps (nothing for a while,
// then on), holds in the computer (the reports made meanwhile stamped in a bunch, 1 µs apart, when
// it ends), holds at rest (the hand still), frames from `framesFrom` seconds on, and reconnects.
export function stream({ seconds, rate, seed, gaps = [], holds = [], rests = [], framesFrom = 0, frameRate = 144, reconnects = [] }) {
  const next = random(seed);
  const events = [];
  const period = 1e9 / rate;
  let x = 0;
  let shownX = 0;
  for (let t = 0; t < seconds * 1e9; t += period * (1 + 0.2 * (next() - 0.5))) {
    const gap = gaps.find((g) => t >= g.at * 1e9 && t < g.at * 1e9 + g.millis * 1e6);
    if (gap) t = gap.at * 1e9 + gap.millis * 1e6;
    if (rests.some((r) => t >= r.at * 1e9 && t < r.at * 1e9 + r.millis * 1e6)) continue;
    x += 0.3;
    const dx = Math.floor(x) - shownX;
    shownX += dx;
    events.push({ kind: 'mouse', t, dx });
  }
  let stamped = -Infinity;
  for (const e of events) {
    const hold = holds.find((h) => e.t >= h.at * 1e9 && e.t < h.at * 1e9 + h.millis * 1e6);
    e.t = Math.max(hold ? hold.at * 1e9 + hold.millis * 1e6 : e.t, stamped + 1e3);
    stamped = e.t;
  }
  for (let t = framesFrom * 1e9; t < seconds * 1e9; t += 1e9 / frameRate + (next() - 0.5) * 2e5) events.push({ kind: 'frame', t });
  for (const at of reconnects) events.push({ kind: 'reconnect', t: at * 1e9 });
  return events.sort((a, b) => a.t - b.t || (a.kind === 'reconnect' ? -1 : 1));
}

export function feed(timeline, events, state) {
  for (const e of events) {
    if (e.kind === 'reconnect') {
      timeline.startSegment(0);
      state.mouse = state.frame = null;
    } else if (e.kind === 'mouse') {
      timeline.addMouseFields(state.mouse === null ? 0 : e.t - state.mouse, e.dx, 0, WM_MOUSEMOVE, 0, 0);
      state.mouse = e.t;
    } else {
      timeline.addFrame(state.frame === null ? 0 : e.t - state.frame);
      state.frame = e.t;
    }
  }
}

const close = (a, b) => (Number.isNaN(a) && Number.isNaN(b)) || Math.abs(a - b) <= 1e-9 * Math.max(1, Math.abs(a), Math.abs(b));

// Streams fed in random batch sizes: after each batch the search's figures for the window equal
// findStalls over every held record with the same intervals counted (the window's, from its first
// record to the first the search has not judged yet). The one difference from the old window
// search is the edge: the window's first intervals are judged with the records before them, and
// the newest wait for their context.
test('the stall search kept up batch by batch equals the whole search over the same records', () => {
  const cases = [
    { name: 'steady 8,000/s with holds', seconds: 4, rate: 8000, seed: 1, gaps: [{ at: 0.5, millis: 3 }, { at: 1.2, millis: 12 }, { at: 2.9, millis: 25 }], windowSeconds: 1 },
    { name: '1,000/s with rests and gaps', seconds: 6, rate: 1000, seed: 2, gaps: [{ at: 2, millis: 6 }], rests: [{ at: 3, millis: 400 }], windowSeconds: 2 },
    { name: 'a reconnect', seconds: 4, rate: 8000, seed: 3, gaps: [{ at: 2.6, millis: 5 }], reconnects: [2], windowSeconds: 1 },
    { name: 'a buffer wrap', seconds: 5, rate: 8000, seed: 4, gaps: [{ at: 4.2, millis: 4 }], mouseCapacity: 1 << 14, windowSeconds: 1 },
    { name: 'a late clock change (frames from 3 s)', seconds: 4, rate: 2000, seed: 5, gaps: [{ at: 3.5, millis: 7 }], framesFrom: 3, windowSeconds: 1 },
    { name: 'a stall in the window\'s first 50 ms', seconds: 2.2, rate: 8000, seed: 6, gaps: [{ at: 1.02, millis: 3 }], windowSeconds: 1 },
    { name: 'holds in the computer and a gap, 1,000/s', seconds: 5, rate: 1000, seed: 8, holds: [{ at: 1.5, millis: 6 }, { at: 3.2, millis: 15 }], gaps: [{ at: 2.5, millis: 8 }], windowSeconds: 2 },
    { name: 'holds in the computer, 8,000/s, a buffer wrap', seconds: 4, rate: 8000, seed: 9, holds: [{ at: 2.2, millis: 3 }, { at: 3.1, millis: 9 }], mouseCapacity: 1 << 14, windowSeconds: 1 },
  ];
  for (const c of cases) {
    const timeline = new Timeline({ mouseCapacity: c.mouseCapacity ?? 1 << 19 });
    const search = new StallSearch();
    const events = stream(c);
    const next = random(c.seed + 100);
    const state = { mouse: null, frame: null };
    let sawStalls = 0;
    let sawHeldBack = 0;
    for (let at = 0; at < events.length;) {
      const size = 1 + Math.floor(next() * (next() < 0.2 ? c.rate / 3 : c.rate / 40));
      feed(timeline, events.slice(at, at + size), state);
      at += size;
      timeline.moveTimesToLatestPlacement();
      const windowFirst = timeline.firstMouseAtOrAfter(timeline.endNanos(0) - c.windowSeconds * 1e9, 0);
      search.advance(timeline, windowFirst);
      const originNanos = timeline.originNanos();
      const kept = search.figures({ originNanos, durationNanos: 1e9, thresholdsMillis: THRESHOLDS });
      const whole = findStalls(timeline, { judgeFrom: windowFirst, judgeTo: kept.judgedTo, originNanos, durationNanos: 1e9, thresholdsMillis: THRESHOLDS });
      const where = `${c.name}, after ${at} events`;
      assert.deepEqual(kept.thresholds.map((t) => t.count), whole.thresholds.map((t) => t.count), where);
      assert.equal(kept.moving, whole.moving, where);
      assert.equal(kept.missed.count, whole.missed.count, where);
      assert.deepEqual(kept.over.index, whole.over.index, where);
      assert.deepEqual(kept.thresholds.map((t) => t.byCause), whole.thresholds.map((t) => t.byCause), where);
      assert.equal(kept.deliveredLate, whole.deliveredLate, where);
      assert.deepEqual(kept.longest.map((s) => s.index), whole.longest.map((s) => s.index), where);
      for (const field of ['movingSeconds', 'spreadMicros', 'longestMovingMicros', 'longestMovingSeconds']) assert.ok(close(kept[field], whole[field]), `${where}: ${field} ${kept[field]} against ${whole[field]}`);
      assert.ok(kept.over.startSeconds.every((s, k) => close(s, whole.over.startSeconds[k])), where);
      assert.ok(kept.judgedTo >= timeline.mouseCount - 17 - 0.05 * c.rate - 1 || timeline.mouseCount < 17, `${where}: judged up to ${kept.judgedTo} of ${timeline.mouseCount}`);
      sawStalls = Math.max(sawStalls, kept.thresholds[0].count);
      sawHeldBack = Math.max(sawHeldBack, kept.thresholds[0].byCause.heldBack);
    }
    assert.ok(sawStalls > 0, `${c.name}: its holds were found`);
    if (c.holds) assert.ok(sawHeldBack > 0, `${c.name}: held back`);
  }
});

test('a stall in the window\'s first 50 ms is counted, and a verdict does not change as the window slides', () => {
  const timeline = new Timeline();
  const search = new StallSearch();
  feed(timeline, stream({ seconds: 3, rate: 8000, seed: 7, gaps: [{ at: 1.5, millis: 5 }] }), { mouse: null, frame: null });
  timeline.moveTimesToLatestPlacement();
  const stallAt = 1.5e9;
  const counts = [];
  // The window starting 10 ms, 1 ms and 0.2 ms before the stall: always one.
  for (const before of [10e6, 1e6, 0.2e6]) {
    const windowFirst = timeline.firstMouseAtOrAfter(stallAt - before + timeline.originNanos(), 0);
    search.advance(timeline, windowFirst);
    counts.push(search.figures({ thresholdsMillis: THRESHOLDS }).thresholds[0].count);
  }
  assert.deepEqual(counts, [1, 1, 1]);
  assert.equal(search.rebuilds, 1, 'sliding forward judges nothing again');
});
