// Capture files made by hand for known-answer tests: mouse events and frames at given times.

import { FRAME_TAG, MOUSE_TAG, WM_MOUSEMOVE, encodeRecord } from '../../viewer/records.js';

const MS = 1e6;

// Version 2 file bytes of segments [{openedAtMillis, mouse: [{t, dx?, dy?, message?}] or times,
// frames: [times]}], times in ns since that connection's start; each kind's first delta counts
// from 0. Records go in time order, a mouse event first when both share an instant.
export function captureFile(segments) {
  const parts = [Buffer.from('vantrel-capture/2\n')];
  for (const segment of segments) {
    const mark = Buffer.alloc(9);
    mark[0] = 0xff;
    mark.writeBigUInt64BE(BigInt(segment.openedAtMillis ?? 0), 1);
    parts.push(mark);
    for (const record of segmentRecords(segment.mouse ?? [], segment.frames ?? [])) parts.push(record);
  }
  return Buffer.concat(parts);
}

function segmentRecords(mouse, frames) {
  const events = [
    ...mouse.map((m) => (typeof m === 'number' ? { t: m, mouse: true } : { ...m, mouse: true })),
    ...frames.map((t) => ({ t, mouse: false })),
  ].sort((a, b) => a.t - b.t || (a.mouse ? -1 : 1));
  let lastMouse = 0;
  let lastFrame = 0;
  let sequence = 0;
  return events.map((e) => {
    if (!e.mouse) {
      const bytes = encodeRecord({ tag: FRAME_TAG, deltaNanos: Math.round(e.t - lastFrame) });
      lastFrame = e.t;
      return Buffer.from(bytes);
    }
    const bytes = encodeRecord({ tag: MOUSE_TAG, deltaNanos: Math.round(e.t - lastMouse), dx: e.dx ?? 1, dy: e.dy ?? 0, message: e.message ?? WM_MOUSEMOVE, timeMillis: ++sequence });
    lastMouse = e.t;
    return Buffer.from(bytes);
  });
}

// Mouse times every `periodNanos` from 0 to `endNanos` (both included), except that after the
// event at each of `gaps` [{atNanos, gapNanos}] the next one comes `gapNanos` later.
export function mouseWithGaps(endNanos, periodNanos, gaps = []) {
  const times = [];
  const pending = [...gaps].sort((a, b) => a.atNanos - b.atNanos);
  for (let t = 0; t <= endNanos;) {
    times.push(t);
    if (pending.length && pending[0].atNanos <= t) t += pending.shift().gapNanos;
    else t += periodNanos;
  }
  return times;
}

export const frameTimes = (durationNanos, periodNanos, phaseNanos = 0.5 * MS) => {
  const times = [];
  for (let t = periodNanos + phaseNanos; t < durationNanos; t += periodNanos) times.push(t);
  return times;
};
