// A whole capture as one Timeline (rings exactly as big as its records), with where each
// segment (each connection) begins. The timeline places each segment after the one before and
// leaves out the interval of each kind's first record in it, which counts from a record never
// received. Pure; decoding goes in chunks so that a large file needs no decoded copy of itself.

import { RawReports } from './raw_reports.js';
import { FRAME_TAG, MOUSE_TAG, RAW_MOUSE_TAG, decodeColumns, recordLength } from '../decode/records.js';
import { Timeline } from './timeline.js';

const CHUNK_BYTES = 1 << 20;

// The raw reports' ring wants a power of two.
function powerOfTwoAtLeast(n) {
  let size = 16;
  while (size < n) size *= 2;
  return size;
}

function countKinds(bytes) {
  let mouse = 0;
  let frames = 0;
  let raw = 0;
  for (let offset = 0; offset < bytes.byteLength;) {
    const tag = bytes[offset];
    if (tag === MOUSE_TAG) mouse++;
    else if (tag === FRAME_TAG) frames++;
    else if (tag === RAW_MOUSE_TAG) raw++;
    offset += recordLength(tag);
  }
  return { mouse, frames, raw };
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

// `capture` as readCapture gives it. `onProgress(recordsDone, recordsTotal)` after each chunk.
// Returns {timeline, segments: [{openedAtMillis, mouseFirst, mouseEnd, frameFirst, frameEnd}], records,
// raw (its RawReports), devices (its device table, null when it has none), stoodStill (its notes of
// the computer standing still, readCapture's)}.
export function runFromCapture(capture, onProgress = () => {}) {
  let mouse = 0;
  let frames = 0;
  let rawCount = 0;
  let total = 0;
  for (const segment of capture.segments) {
    const kinds = countKinds(segment.bytes);
    mouse += kinds.mouse;
    frames += kinds.frames;
    rawCount += kinds.raw;
    total += segment.records;
  }
  const timeline = new Timeline({ mouseCapacity: mouse, frameCapacity: frames });
  const raw = new RawReports({ capacity: powerOfTwoAtLeast(rawCount) });
  const segments = [];
  let done = 0;
  for (const segment of capture.segments) {
    timeline.startSegment(segment.openedAtMillis);
    raw.startSegment();
    const mouseFirst = timeline.mouseCount;
    const frameFirst = timeline.frameCount;
    for (const columns of chunks(segment.bytes)) {
      const miceBefore = timeline.mouseCount;
      timeline.addColumns(columns);
      raw.addColumns(columns, miceBefore);
      done += columns.count;
      onProgress(done, total);
    }
    segments.push({ openedAtMillis: segment.openedAtMillis, mouseFirst, mouseEnd: timeline.mouseCount, frameFirst, frameEnd: timeline.frameCount });
  }
  // The last segment's held times take its final placement: a run's times never move after this.
  timeline.moveTimesToLatestPlacement();
  return { timeline, segments, records: total, raw, devices: capture.devices ?? null, stoodStill: capture.stoodStill ?? [] };
}

// The time the run covers: each segment from its first record to its last, both kinds on one
// clock; the breaks between segments are not counted.
export function runDurationNanos(run) {
  const { timeline } = run;
  return timeline.measuredNanos(timeline.moveTimesToLatestPlacement().nanos);
}

// A run that crossed postMessage made whole again.
export function reviveRun(run) {
  Timeline.revive(run.timeline);
  RawReports.revive(run.raw);
  return run;
}
