// The program's hand-off drop runs (/status.json's hand_off_drop_runs as {kind, records,
// sinceStreamNanos, atStreamNanos}) found among the records the page holds, and the interval that
// spans each left out of the figures: the records between were dropped before they were sent, so
// it is no interval of the device's or the display's.
//
// The record sent after a run carries the delta atStreamNanos - sinceStreamNanos. Where the page's
// mouse records go back to the program's start their stream times are known
// (Timeline.mouseStreamPlacements) and the record is the one stamped atStreamNanos. Elsewhere, and
// for frames, it is the newest record within SEARCH_NANOS of the newest whose interval is that
// delta to the nanosecond: a real source's intervals jitter, so another of exactly that length is
// unlikely, but not impossible. Raw Input reports are not looked for.

const SEARCH_NANOS = 10e9; // the record after a run reaches the page within a second or two of it
const SAME_NANOS = 0.5; // held times are sums of whole nanoseconds, off only by rounding

// Leaves out the interval of each run found; returns 'left out' (found now), 'waiting' (its record
// may not have come yet: ask again with the next reading) or 'not found', per run.
export function leaveOutDropRuns(runs, timeline) {
  return runs.map((run) => {
    if (run.kind !== 'mouse' && run.kind !== 'frame') return 'not found';
    // None before it: the record after the run is the kind's first, whose interval is unknown.
    if (!(run.sinceStreamNanos > 0)) return 'not found';
    const index = run.kind === 'mouse' ? mouseAfter(run, timeline) : frameAfter(run, timeline);
    if (index === 'waiting') return index;
    if (index < 0) return 'not found';
    if (run.kind === 'mouse') timeline.leaveOutMouseInterval(index);
    else timeline.leaveOutFrameInterval(index);
    return 'left out';
  });
}

function mouseAfter(run, timeline) {
  const held = (i) => timeline.mouseNanos[timeline.mouseSlot(i)];
  const delta = run.atStreamNanos - run.sinceStreamNanos;
  for (const p of timeline.mouseStreamPlacements()) {
    const stream = (i) => held(i) - p.offsetNanos;
    if (run.atStreamNanos < stream(p.first) - SAME_NANOS) continue;
    if (run.atStreamNanos > stream(p.end - 1) + SAME_NANOS) return p.end === timeline.mouseCount ? 'waiting' : -1;
    const i = timeline.firstMouseAtOrAfter(run.atStreamNanos + p.offsetNanos - SAME_NANOS, 0, p.first);
    const found = i < p.end && Math.abs(stream(i) - run.atStreamNanos) <= SAME_NANOS && Math.abs(timeline.mouseIntervalNanos(i) - delta) <= SAME_NANOS;
    return found ? i : -1;
  }
  return newestWithInterval(timeline.firstMouse(), timeline.mouseCount, held, (i) => timeline.mouseIntervalNanos(i), delta);
}

function frameAfter(run, timeline) {
  const held = (i) => timeline.frameNanos[timeline.frameSlot(i)];
  return newestWithInterval(timeline.firstFrame() + 1, timeline.frameCount, held, (i) => timeline.frameIntervalNanos[timeline.frameSlot(i)], run.atStreamNanos - run.sinceStreamNanos);
}

// The newest record in [first, end) within SEARCH_NANOS of the newest whose interval is `delta`;
// 'waiting' when there is none.
function newestWithInterval(first, end, held, interval, delta) {
  if (end <= first) return 'waiting';
  const newest = held(end - 1);
  for (let i = end - 1; i >= first && newest - held(i) <= SEARCH_NANOS; i--) {
    if (Math.abs(interval(i) - delta) <= SAME_NANOS) return i;
  }
  return 'waiting';
}
