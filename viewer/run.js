// A whole capture as one Timeline (rings big enough to hold every record), with where each
// segment (each connection) begins. The first record of each kind in a later segment counts its
// delta from a record never received: its interval is left out (NaN), and it is not judged late.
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
  for (const [index, segment] of capture.segments.entries()) {
    const mouseFirst = timeline.mouseCount;
    const frameFirst = timeline.frameCount;
    const lateBefore = timeline.lateFrames;
    const bytes = segment.bytes;
    for (let offset = 0; offset < bytes.byteLength;) {
      let end = offset;
      while (end < bytes.byteLength && end - offset < CHUNK_BYTES) end += recordLength(bytes[end]);
      const columns = decodeColumns(bytes.subarray(offset, end));
      timeline.addColumns(columns);
      done += columns.count;
      offset = end;
      onProgress(done, total);
      if (index > 0 && frameFirst < timeline.frameCount && timeline.frameLate[frameFirst] && timeline.lateFrames > lateBefore) {
        // Judged against intervals of the segment before; its own interval is unknown.
        timeline.frameLate[frameFirst] = 0;
        timeline.lateFrames--;
      }
    }
    if (index > 0) {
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
  Object.setPrototypeOf(run.timeline, Timeline.prototype);
  return run;
}
