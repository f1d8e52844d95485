// What the page must show, worked out here from records alone, so that the browser test compares
// the page against what it received rather than against the clock of a loaded machine.

import { FRAME_TAG, MOUSE_TAG, WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_MOUSEWHEEL, encodeRecord } from '../../viewer/decode/records.js';

const SECOND = 1e9;
const WINDOW = 10 * SECOND;

// The mouse rate over the last second and the mean of new mouse events per frame over the last
// 10 s, for decoded records in the order received. Each kind's clock is the sum of its deltas;
// the offset between them the midpoint of the bounds the order of arrival sets (a MouseRecord
// after a FrameRecord is no earlier, a FrameRecord after a MouseRecord no earlier either); the
// window ends at the latest record. The first frame is left out of the mean: its count starts
// from records never received.
export function expectedFigures(records) {
  let mouseClock = 0;
  let frameClock = 0;
  let lower = -Infinity;
  let upper = Infinity;
  let sinceFrame = 0;
  const mice = [];
  const frames = [];
  for (const record of records) {
    if (record.tag === MOUSE_TAG) {
      mouseClock += record.deltaNanos;
      mice.push(mouseClock);
      sinceFrame++;
      if (frames.length > 0) lower = Math.max(lower, frames.at(-1).time - mouseClock);
    } else if (record.tag === FRAME_TAG) {
      frameClock += record.deltaNanos;
      frames.push({ time: frameClock, newInput: sinceFrame });
      sinceFrame = 0;
      if (mice.length > 0) upper = Math.min(upper, frameClock - mice.at(-1));
    }
  }
  if (!Number.isFinite(lower) || !Number.isFinite(upper)) throw new Error('needs both kinds, interleaved');
  const offset = (lower + upper) / 2;
  const end = Math.max(mice.at(-1) + offset, frames.at(-1).time);
  const start = Math.max(end - WINDOW, Math.min(mice[0] + offset, frames[0].time));
  // Over a shorter span the page gives the mean rate instead, which is not what is checked here.
  const firstMouse = mice.find((time) => time + offset >= start);
  if (!(end - (firstMouse + offset) >= SECOND)) throw new Error(`needs a second of mouse records, has ${(end - (firstMouse + offset)) / SECOND} s`);
  const inWindow = frames.filter((frame, i) => i > 0 && frame.time >= start);
  return {
    mouseRateHz: mice.filter((time) => time + offset > end - SECOND).length,
    eventsPerFrame: inWindow.reduce((sum, frame) => sum + frame.newInput, 0) / inWindow.length,
  };
}

// A capture made by hand with figures known exactly: 15 s of a mouse every 1 ms (half of them
// injected, one press, one wheel notch) and a frame every 16 ms, each frame 0.5 ms after the
// mouse event before it. Returns its bytes and the text the page's figures must show.
export function exactCapture() {
  const MS = 1e6;
  const events = [];
  for (let k = 1; k <= 15_000; k++) events.push({ time: k * MS, mouse: k });
  for (let time = 16.5 * MS; time < 15_000 * MS; time += 16 * MS) events.push({ time });
  events.sort((a, b) => a.time - b.time);
  const parts = [new TextEncoder().encode('vantrel-capture/1\n')];
  let lastMouse = 0;
  let lastFrame = 0;
  for (const { time, mouse } of events) {
    if (mouse === undefined) {
      parts.push(encodeRecord({ tag: FRAME_TAG, deltaNanos: time - lastFrame }));
      lastFrame = time;
      continue;
    }
    const message = mouse === 10_000 ? WM_LBUTTONDOWN : mouse === 12_000 ? WM_MOUSEWHEEL : WM_MOUSEMOVE;
    parts.push(encodeRecord({
      tag: MOUSE_TAG, deltaNanos: time - lastMouse, dx: 1, dy: 0, message,
      mouseData: message === WM_MOUSEWHEEL ? 120 << 16 : 0, flags: mouse % 2, timeMillis: mouse,
    }));
    lastMouse = time;
  }
  // Opened, the figures cover the whole file: 15,000 mouse events; 937 frames, at 16.5 ms to
  // 14,992.5 ms, each 0.5 ms after the newest mouse event and (all but the first, whose count
  // starts before the file) after 16 new ones. The rate is over the last second.
  const shown = {
    'mouse-rate': '1,000',
    'mouse-mean': '1,000.0',
    'mouse-median': '1,000.0',
    'mouse-std': '0.0',
    'mouse-p99': '1,000.0',
    'mouse-injected': '50.0 %',
    'mouse-buttons': '1',
    'mouse-wheel': '1',
    'frame-refresh': '62.50',
    'frame-mean': '16.000',
    'frame-std': '0.000',
    'frame-p99': '16.000',
    'frame-late': '0',
    'input-age-median': '0.500',
    'input-age-p99': '0.500',
    'per-frame-mean': '16.00',
    'per-frame-expected': '16.00',
    'starved': '0',
    'moving-frames': '937',
  };
  const bytes = Buffer.concat(parts.map((part) => Buffer.from(part.buffer, part.byteOffset, part.byteLength)));
  return { bytes, records: events.length, shown };
}
