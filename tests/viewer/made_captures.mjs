// Capture files made by hand for known-answer tests: mouse events and frames at given times.

import { FRAME_TAG, MOUSE_TAG, WM_MOUSEMOVE, encodeRecord } from '../../viewer/decode/records.js';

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

// A long version 2 capture of one segment, written straight into one buffer: a mouse at
// `mouseHz` moving steadily, with a gap of 4 ms every 5 s, and frames at `frameHz`. About
// 41 * mouseHz * seconds bytes.
export function longCapture(seconds, mouseHz = 8000, frameHz = 144) {
  const header = Buffer.from('vantrel-capture/2\n');
  const mouseRecord = encodeRecord({ tag: MOUSE_TAG, deltaNanos: 0, dx: 1, dy: -1, message: WM_MOUSEMOVE });
  const frameRecord = encodeRecord({ tag: FRAME_TAG, deltaNanos: 0 });
  const mousePeriod = Math.round(1e9 / mouseHz);
  const framePeriod = Math.round(1e9 / frameHz);
  const end = seconds * 1e9;
  const size = header.length + 9 + Math.ceil(end / mousePeriod + 1) * mouseRecord.length + Math.ceil(end / framePeriod + 1) * frameRecord.length;
  const out = Buffer.alloc(size);
  let at = header.copy(out, 0);
  out[at] = 0xff;
  out.writeBigUInt64BE(BigInt(Date.UTC(2026, 11, 17)), at + 1);
  at += 9;
  let mouse = 0;
  let lastMouse = 0;
  let frame = framePeriod;
  let lastFrame = 0;
  // The delta sits after the tag, 8 bytes big-endian, in both kinds.
  const put = (template, delta) => {
    out.set(template, at);
    out.writeBigUInt64BE(BigInt(delta), at + 1);
    at += template.length;
  };
  while (mouse <= end) {
    if (frame <= mouse) {
      put(frameRecord, frame - lastFrame);
      lastFrame = frame;
      frame += framePeriod;
      continue;
    }
    put(mouseRecord, mouse - lastMouse);
    lastMouse = mouse;
    mouse += mouse % 5e9 < mousePeriod && mouse > 0 ? 4e6 : mousePeriod;
  }
  return out.subarray(0, at);
}

// A pair made by hand, 60 s each: a 1 kHz mouse and a frame every 16 ms, 0.5 ms after a mouse
// event. "hub" also has gaps of 4 ms at 10 s and 12 ms at 30 s, and frames missing at 20 s (one)
// and 40 s (two).
export function handMadePair() {
  const frames = (skipped = []) => Array.from({ length: 3750 }, (_, k) => k).filter((k) => !skipped.includes(k)).map((k) => (k * 16 + 0.5) * MS);
  return {
    'steady.vcap': captureFile([{ openedAtMillis: 1_765_000_000_000, mouse: mouseWithGaps(60_000 * MS, MS), frames: frames() }]),
    'hub.vcap': captureFile([{
      openedAtMillis: 1_765_000_100_000,
      mouse: mouseWithGaps(60_000 * MS, MS, [{ atNanos: 10_000 * MS, gapNanos: 4 * MS }, { atNanos: 30_000 * MS, gapNanos: 12 * MS }]),
      frames: frames([1250, 2500, 2501]),
    }]),
  };
}


// A mouse as a hand gives it, at `rateHz` reports a second for `seconds`: each interval the
// period, or with `jitter` up to 15 % either side (a fixed pseudo-random sequence); after the
// report at each of `gaps` [{atSeconds, millis}] the next comes that much later. With `subPixel`
// the hand moves slowly (200 px/s, or rate / 2.5 when slower), so most reports move the pointer
// less than a pixel and carry dx = 0, and the report after a gap carries what built up; otherwise
// every report moves it one pixel. Frames every 16 ms. Returns mouse events for captureFile.
export function handMouse({ rateHz, seconds, jitter = false, subPixel = false, gaps = [] }) {
  const period = 1e9 / rateHz;
  const speed = Math.min(200, rateHz / 2.5) / 1e9; // px per ns
  const pending = [...gaps].sort((a, b) => a.atSeconds - b.atSeconds);
  let seed = 12345;
  const random = () => {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    return seed / 2147483648;
  };
  const events = [];
  let previous = 0;
  for (let t = 0; t <= seconds * 1e9;) {
    const dx = subPixel ? Math.floor(speed * t) - Math.floor(speed * previous) : 1;
    events.push({ t, dx, dy: 0 });
    previous = t;
    if (pending.length && pending[0].atSeconds * 1e9 <= t) t += pending.shift().millis * MS;
    else t += Math.round(period * (jitter ? 0.85 + 0.3 * random() : 1));
  }
  return events;
}

// `events` (handMouse's, each made at its t) as the computer hands them over when it holds them:
// those made during each of `holds` [{atSeconds, millis}] are stamped in a bunch when the hold
// ends, `spacingNanos` apart (as a loop reaches them), and any made just after it wait their turn
// behind the bunch. Returns the events stamped, and how many were stamped later than made.
export function deliveredAfterHolds(events, holds, spacingNanos) {
  const spans = holds.map((h) => ({ from: h.atSeconds * 1e9, to: h.atSeconds * 1e9 + h.millis * MS }));
  let last = -Infinity;
  let delayed = 0;
  const out = events.map((e) => {
    const held = spans.find((s) => e.t >= s.from && e.t < s.to);
    const t = Math.max(held ? held.to : e.t, last + spacingNanos);
    if (t > e.t) delayed++;
    last = t;
    return { ...e, t };
  });
  return { events: out, delayed };
}
