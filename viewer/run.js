// A whole capture as one Timeline (rings big enough to hold every record), with where each
// segment (each connection) begins. The first record of each kind in a later segment counts its
// delta from a record never received: its interval is left out (NaN), it is not judged late, and
// the segment is placed right after the one before it, its two clocks lined up as its own
// records' order lines them up (the break takes no time on the run's axis).
// Pure; decoding goes in chunks so that a large file needs no decoded copy of itself.

import { MOUSE_TAG, decodeColumns, recordLength } from './records.js';
import { Timeline } from './timeline.js';

const CHUNK_BYTES = 1 << 20;

function powerOfTwoAtLeast(n) {
  let size = 16;
  while (size < n) size *= 2;
  return size;
}

function countKinds(bytes) {
  let mouse = 0;
  let frames = 0;
  for (let offset = 0; offset < bytes.byteLength;) {
    const tag = bytes[offset];
    if (tag === MOUSE_TAG) mouse++;
    else frames++;
    offset += recordLength(tag);
  }
  return { mouse, frames };
}

// Records back to back, decoded a chunk at a time.
function* chunks(bytes) {
  for (let offset = 0; offset < bytes.byteLength;) {
    let end = offset;
    while (end < bytes.byteLength && end - offset < CHUNK_BYTES) end += recordLength(bytes[end]);
    yield decodeColumns(bytes.subarray(offset, end));
    offset = end;
  }
}

// A segment on its own: each kind's clock from 0, the offset between them as Timeline bounds it,
// and the first record of each kind.
function segmentClocks(bytes) {
  let mouseClock = 0;
  let frameClock = 0;
  let lower = -Infinity;
  let upper = Infinity;
  let firstMouse = NaN;
  let firstFrame = NaN;
  for (const { count, tag, deltaNanos } of chunks(bytes)) {
    for (let i = 0; i < count; i++) {
      if (tag[i] === MOUSE_TAG) {
        mouseClock += deltaNanos[i];
        if (Number.isNaN(firstMouse)) firstMouse = mouseClock;
        if (!Number.isNaN(firstFrame)) lower = Math.max(lower, frameClock - mouseClock);
      } else {
        frameClock += deltaNanos[i];
        if (Number.isNaN(firstFrame)) firstFrame = frameClock;
        if (!Number.isNaN(firstMouse)) upper = Math.min(upper, frameClock - mouseClock);
      }
    }
  }
  const offset = Number.isFinite(lower) && Number.isFinite(upper) ? (lower + upper) / 2 : Number.isFinite(lower) ? lower : Number.isFinite(upper) ? upper : 0;
  return { offset, firstMouse, firstFrame };
}

// The first delta of each kind for a later segment, so that it begins where the run so far ends.
function joinedFirstDeltas(timeline, bytes) {
  const own = segmentClocks(bytes);
  const joined = timeline.clockOffset().nanos;
  const end = timeline.endNanos(joined);
  const start = Number.isFinite(end) ? end : 0;
  const base = Math.min(own.firstFrame, own.firstMouse + own.offset) || 0;
  return {
    mouse: Math.max(0, start + (own.firstMouse + own.offset - base) - joined - timeline.mouseClockNanos),
    frame: Math.max(0, start + (own.firstFrame - base) - timeline.frameClockNanos),
  };
}

// `capture` as readCapture gives it. `onProgress(recordsDone, recordsTotal)` after each chunk.
// Returns {timeline, segments: [{openedAtMillis, mouseFirst, mouseEnd, frameFirst, frameEnd}], records}.
export function runFromCapture(capture, onProgress = () => {}) {
  let mouse = 0;
  let frames = 0;
  let total = 0;
  for (const segment of capture.segments) {
    const kinds = countKinds(segment.bytes);
    mouse += kinds.mouse;
    frames += kinds.frames;
    total += segment.records;
  }
  const timeline = new Timeline({ mouseCapacity: powerOfTwoAtLeast(mouse), frameCapacity: powerOfTwoAtLeast(frames) });
  const segments = [];
  let done = 0;
  // A timeline that places segments itself (startSegment) is told where each begins; for one that
  // does not, the first deltas of each later segment are set here so that it follows the one before.
  const placesSegments = typeof timeline.startSegment === 'function';
  for (const [index, segment] of capture.segments.entries()) {
    if (placesSegments) timeline.startSegment(segment.openedAtMillis);
    const mouseFirst = timeline.mouseCount;
    const frameFirst = timeline.frameCount;
    const lateBefore = timeline.lateFrames;
    const joinedDeltas = !placesSegments && index > 0 && (timeline.mouseCount > 0 || timeline.frameCount > 0) ? joinedFirstDeltas(timeline, segment.bytes) : null;
    let firstMouseSeen = false;
    let firstFrameSeen = false;
    for (const columns of chunks(segment.bytes)) {
      if (joinedDeltas) {
        for (let i = 0; i < columns.count && !(firstMouseSeen && firstFrameSeen); i++) {
          if (columns.tag[i] === MOUSE_TAG && !firstMouseSeen) {
            columns.deltaNanos[i] = joinedDeltas.mouse;
            firstMouseSeen = true;
          } else if (columns.tag[i] !== MOUSE_TAG && !firstFrameSeen) {
            columns.deltaNanos[i] = joinedDeltas.frame;
            firstFrameSeen = true;
          }
        }
      }
      timeline.addColumns(columns);
      done += columns.count;
      onProgress(done, total);
      if (!placesSegments && index > 0 && frameFirst < timeline.frameCount && timeline.frameLate[frameFirst] && timeline.lateFrames > lateBefore) {
        // Judged against intervals of the segment before; its own interval is unknown.
        timeline.frameLate[frameFirst] = 0;
        timeline.lateFrames--;
      }
    }
    if (!placesSegments && index > 0) {
      if (timeline.mouseCount > mouseFirst) timeline.mouseIntervalNanos[mouseFirst] = NaN;
      if (timeline.frameCount > frameFirst) timeline.frameIntervalNanos[frameFirst] = NaN;
    }
    segments.push({ openedAtMillis: segment.openedAtMillis, mouseFirst, mouseEnd: timeline.mouseCount, frameFirst, frameEnd: timeline.frameCount });
  }
  return { timeline, segments, records: total };
}

// The time the run covers: each segment from its first record to its last, both kinds on the
// frame clock; the breaks between segments are not counted.
export function runDurationNanos(run) {
  const { timeline } = run;
  const offset = timeline.clockOffset().nanos;
  let total = 0;
  for (const s of run.segments) {
    let first = Infinity;
    let last = -Infinity;
    if (s.mouseEnd > s.mouseFirst) {
      first = Math.min(first, timeline.mouseNanos[s.mouseFirst] + offset);
      last = Math.max(last, timeline.mouseNanos[s.mouseEnd - 1] + offset);
    }
    if (s.frameEnd > s.frameFirst) {
      first = Math.min(first, timeline.frameNanos[s.frameFirst]);
      last = Math.max(last, timeline.frameNanos[s.frameEnd - 1]);
    }
    if (last > first) total += last - first;
  }
  return total;
}

// A Timeline that crossed postMessage (which keeps its arrays, not its class) made one again.
export function reviveRun(run) {
  if (typeof Timeline.revive === 'function') Timeline.revive(run.timeline);
  else Object.setPrototypeOf(run.timeline, Timeline.prototype);
  return run;
}
