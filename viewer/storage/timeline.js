// Every record received, placed on the page's one clock (page_clock.js) in bounded ring buffers,
// across connections: each connection is a segment, and a segment's first record of each kind
// counts from a record this page never saw, so it has no interval.
//
// Times are held on the page's clock with the current segment's placement as it stood at the last
// moveTimesToLatestPlacement(), which moves the current segment's held times when the placement
// has moved since: a reader calls it first, then adds nothing (the offset it returns is 0).
// Earlier segments' placements are final and their times never move.
//
// Work per record is a few array writes; nothing here allocates per record. A MouseRecord takes
// 21 bytes: its time (float64 ns: exact to well under a nanosecond for days), dx and dy (float32,
// as sent), the index of the frame before it (int32) and one byte for what the figures read of its
// message and flags. Its interval is the difference of two held times, so it is not stored.

import { PageClock } from '../decode/page_clock.js';
import { FRAME_TAG, LLMHF_INJECTED, MOUSE_TAG, WM_MOUSEHWHEEL, WM_MOUSEMOVE, WM_MOUSEWHEEL } from '../decode/records.js';

export const MOUSE_CAPACITY = 1 << 19; // 65 s at 8,000 records/s
export const FRAME_CAPACITY = 1 << 15; // over 2 min at 240 Hz

const LATE_FACTOR = 1.5;
// The previous frame intervals the running median spans: enough that the burst of short ones
// after a stall does not make the next normal frame late.
const MEDIAN_WINDOW = 121;
const MEDIAN_MINIMUM = 5; // intervals needed before a frame can be called late

// The byte held per MouseRecord: what kind of message (the low bits), injected, and whether it is
// its segment's first (its interval counts from a record never received).
export const MOUSE_MOVE = 0;
export const MOUSE_BUTTON_DOWN = 1;
export const MOUSE_WHEEL = 2;
export const MOUSE_OTHER = 3;
export const MOUSE_KIND_BITS = 3;
export const MOUSE_INJECTED_BIT = 4;
export const MOUSE_SEGMENT_FIRST_BIT = 8; // its interval is unknown: a segment's first, or one left out

// Button-down messages: left, right, middle and X buttons.
export function isButtonDown(message) {
  return message === 0x0201 || message === 0x0204 || message === 0x0207 || message === 0x020b;
}

function mouseKind(message, flags) {
  const kind = message === WM_MOUSEMOVE ? MOUSE_MOVE : isButtonDown(message) ? MOUSE_BUTTON_DOWN : message === WM_MOUSEWHEEL || message === WM_MOUSEHWHEEL ? MOUSE_WHEEL : MOUSE_OTHER;
  return kind | (flags & LLMHF_INJECTED ? MOUSE_INJECTED_BIT : 0);
}

export class Timeline {
  // A whole run is held in rings of exactly its size (never wrapping); the live stream's rings
  // are fixed.
  constructor({ mouseCapacity = MOUSE_CAPACITY, frameCapacity = FRAME_CAPACITY } = {}) {
    this.mouseCapacity = Math.max(1, mouseCapacity);
    this.frameCapacity = Math.max(1, frameCapacity);
    this.mouseNanos = new Float64Array(this.mouseCapacity); // on the page's clock
    this.mouseDx = new Float32Array(this.mouseCapacity);
    this.mouseDy = new Float32Array(this.mouseCapacity);
    this.mouseKind = new Uint8Array(this.mouseCapacity);
    // The index of the latest FrameRecord before it, -1: none. 2^31 frames is 49 days at 500 Hz.
    this.mouseFrameBefore = new Int32Array(this.mouseCapacity);
    this.frameNanos = new Float64Array(this.frameCapacity); // on the page's clock
    this.frameIntervalNanos = new Float64Array(this.frameCapacity); // NaN for each segment's first
    this.frameLate = new Uint8Array(this.frameCapacity);
    this.frameMouseBefore = new Float64Array(this.frameCapacity); // index of the latest MouseRecord before it, -1: none
    this.frameNewInput = new Uint32Array(this.frameCapacity); // MouseRecords since the previous FrameRecord
    this.recentFrameIntervals = new Float64Array(MEDIAN_WINDOW);
    this.medianScratch = new Float64Array(MEDIAN_WINDOW);
    this.reset();
  }

  // A Timeline that crossed postMessage (which keeps its arrays and fields, not its classes) made
  // one again, in place.
  static revive(object) {
    Object.setPrototypeOf(object, Timeline.prototype);
    Object.setPrototypeOf(object.clock, PageClock.prototype);
    return object;
  }

  reset() {
    this.mouseCount = 0; // every record ever added; ring slot = index & (capacity - 1)
    this.frameCount = 0;
    this.mouseZeroDeltas = 0; // a clock that went backwards gives a delta of 0
    this.frameZeroDeltas = 0;
    this.lateFrames = 0;
    this.mouseSinceFrame = 0;
    this.intervalsSeen = 0; // frame intervals so far, for the running median
    this.clock = new PageClock();
    this.appliedOffsetNanos = 0; // the current segment's placement in its held times
    this.appliedShiftNanos = 0;
    this.intervalsLeftOut = 0; // by leaveOut*Interval: what was judged before may have changed
    this.segmentFirstMouse = 0; // the current segment's first index of each kind
    this.segmentFirstFrame = 0;
    // Each segment's first index of each kind, the delta of its first mouse record and the
    // placement its held mouse times took (appliedOffsetNanos; the current one's is that field).
    this.segmentStarts = [{ mouse: 0, frame: 0, firstMouseDeltaNanos: NaN, offsetNanos: 0 }];
  }

  // A new connection: what follows counts from records this page never saw.
  startSegment(openedAtMillis = 0) {
    this.moveTimesToLatestPlacement(); // the ending segment's held times take its final placement
    this.segmentStarts.at(-1).offsetNanos = this.appliedOffsetNanos;
    const segment = this.clock.startSegment(openedAtMillis);
    const { offsetNanos, shiftNanos } = this.clock.placement();
    this.appliedOffsetNanos = offsetNanos;
    this.appliedShiftNanos = shiftNanos;
    this.segmentFirstMouse = this.mouseCount;
    this.segmentFirstFrame = this.frameCount;
    const last = this.segmentStarts.at(-1);
    if (last.mouse === this.mouseCount && last.frame === this.frameCount) this.segmentStarts.pop();
    this.segmentStarts.push({ mouse: this.mouseCount, frame: this.frameCount, firstMouseDeltaNanos: NaN, offsetNanos: 0 });
    this.mouseSinceFrame = 0;
    this.intervalsSeen = 0; // late is judged by this connection's frames only: its refresh may differ
    return segment;
  }

  // The page's clock time of each segment after the first: where the plots mark a break.
  breakNanos() {
    return this.clock.segments.slice(1).map((segment) => segment.startNanos);
  }

  add(record) {
    if (record.tag === MOUSE_TAG) this.addMouse(record);
    else if (record.tag === FRAME_TAG) this.addFrame(record.deltaNanos);
  }

  // Records decoded into columns (records.js' decodeColumns), in order.
  addColumns(columns) {
    const { tag, deltaNanos, dx, dy, message, mouseData, flags } = columns;
    for (let i = 0; i < columns.count; i++) {
      if (tag[i] === MOUSE_TAG) this.addMouseFields(deltaNanos[i], dx[i], dy[i], message[i], mouseData[i], flags[i]);
      else if (tag[i] === FRAME_TAG) this.addFrame(deltaNanos[i]);
    }
  }

  addMouse(record) {
    this.addMouseFields(record.deltaNanos, record.dx, record.dy, record.message, record.mouseData, record.flags);
  }

  addMouseFields(deltaNanos, dx, dy, message, mouseData, flags) {
    const index = this.mouseCount;
    const slot = this.mouseSlot(index);
    const first = index === this.segmentFirstMouse;
    const clockNanos = this.clock.mouse(deltaNanos);
    if (!first && deltaNanos === 0) this.mouseZeroDeltas++;
    if (first) this.segmentStarts.at(-1).firstMouseDeltaNanos = deltaNanos;
    this.mouseNanos[slot] = clockNanos + this.appliedOffsetNanos;
    this.mouseDx[slot] = dx;
    this.mouseDy[slot] = dy;
    this.mouseKind[slot] = mouseKind(message, flags) | (first ? MOUSE_SEGMENT_FIRST_BIT : 0);
    this.mouseFrameBefore[slot] = this.frameCount > this.segmentFirstFrame ? this.frameCount - 1 : -1;
    this.mouseSinceFrame++;
    this.mouseCount = index + 1;
  }

  addFrame(deltaNanos) {
    const index = this.frameCount;
    const slot = this.frameSlot(index);
    const first = index === this.segmentFirstFrame;
    this.frameNanos[slot] = this.clock.frame(deltaNanos) + this.appliedShiftNanos;
    if (!first && deltaNanos === 0) this.frameZeroDeltas++;
    this.frameIntervalNanos[slot] = first ? NaN : deltaNanos;
    const late = !first && this.isLate(deltaNanos);
    this.frameLate[slot] = late ? 1 : 0;
    if (late) this.lateFrames++;
    if (!first) this.recentFrameIntervals[this.intervalsSeen++ % MEDIAN_WINDOW] = deltaNanos;
    this.frameMouseBefore[slot] = this.mouseCount > this.segmentFirstMouse ? this.mouseCount - 1 : -1;
    this.frameNewInput[slot] = this.mouseSinceFrame;
    this.mouseSinceFrame = 0;
    this.frameCount = index + 1;
  }

  // Late: over 1.5 times the median of the frame intervals just before it.
  isLate(intervalNanos) {
    const known = Math.min(this.intervalsSeen, MEDIAN_WINDOW);
    if (known < MEDIAN_MINIMUM) return false;
    const values = this.medianScratch.subarray(0, known);
    values.set(this.recentFrameIntervals.subarray(0, known));
    values.sort();
    const median = known % 2 ? values[known >> 1] : (values[known / 2 - 1] + values[known / 2]) / 2;
    return intervalNanos > LATE_FACTOR * median;
  }

  // Moves the current segment's held times to its latest placement, then returns what to add to
  // held mouse times to put them on the page's clock: 0, since they are held there now. The
  // uncertainty is that of the current segment's offset between the two kinds.
  moveTimesToLatestPlacement() {
    const { offsetNanos, shiftNanos, uncertaintyNanos } = this.clock.placement();
    const mouseChange = offsetNanos - this.appliedOffsetNanos;
    if (mouseChange !== 0) {
      for (let i = Math.max(this.segmentFirstMouse, this.firstMouse()); i < this.mouseCount; i++) this.mouseNanos[this.mouseSlot(i)] += mouseChange;
      this.appliedOffsetNanos = offsetNanos;
    }
    const frameChange = shiftNanos - this.appliedShiftNanos;
    if (frameChange !== 0) {
      for (let i = Math.max(this.segmentFirstFrame, this.firstFrame()); i < this.frameCount; i++) this.frameNanos[this.frameSlot(i)] += frameChange;
      this.appliedShiftNanos = shiftNanos;
    }
    return { nanos: 0, uncertaintyNanos };
  }

  // Per segment, {first, end} (its mouse records held) and offsetNanos: held time = stream time
  // + offsetNanos, the stream time being the program's stamp (ns since its start). A segment's
  // first delta counts from the kind's record before it, so this is exact only where that was
  // none: the segment holds the program's mouse records from its start (a recording from the
  // start, a page that took the history from the start); elsewhere stream times land off by the
  // time of the records never received. A segment known not to begin at the program's first record
  // (fromStart false, set by whoever knows) is left out.
  mouseStreamPlacements() {
    const last = this.segmentStarts.length - 1;
    return this.segmentStarts.map((s, k) => ({
      first: Math.max(s.mouse, this.firstMouse()),
      end: k < last ? this.segmentStarts[k + 1].mouse : this.mouseCount,
      offsetNanos: (k < last ? s.offsetNanos : this.appliedOffsetNanos) - s.firstMouseDeltaNanos,
    })).filter((p, k) => p.first < p.end && Number.isFinite(p.offsetNanos) && this.segmentStarts[k].fromStart !== false);
  }

  // The oldest index still held for each kind.
  firstMouse() {
    return Math.max(0, this.mouseCount - this.mouseCapacity);
  }

  firstFrame() {
    return Math.max(0, this.frameCount - this.frameCapacity);
  }

  mouseSlot(index) {
    return index % this.mouseCapacity;
  }

  frameSlot(index) {
    return index % this.frameCapacity;
  }

  // Leaves the interval ending at mouse record `index` out of every figure: the records between
  // were dropped before they were sent, so it is no interval of the mouse's.
  leaveOutMouseInterval(index) {
    const slot = this.mouseSlot(index);
    if (this.mouseKind[slot] & MOUSE_SEGMENT_FIRST_BIT) return;
    this.mouseKind[slot] |= MOUSE_SEGMENT_FIRST_BIT;
    this.intervalsLeftOut++;
  }

  // The same for the frame interval ending at frame record `index`.
  leaveOutFrameInterval(index) {
    const slot = this.frameSlot(index);
    if (Number.isNaN(this.frameIntervalNanos[slot])) return;
    this.frameIntervalNanos[slot] = NaN;
    if (this.frameLate[slot]) this.lateFrames--;
    this.frameLate[slot] = 0;
    this.intervalsLeftOut++;
  }

  // The interval ending at mouse record `index`, in ns: NaN for a segment's first record, one left
  // out and the oldest held (the record before it is gone).
  mouseIntervalNanos(index) {
    const slot = this.mouseSlot(index);
    if (index <= this.firstMouse() || this.mouseKind[slot] & MOUSE_SEGMENT_FIRST_BIT) return NaN;
    return this.mouseNanos[slot] - this.mouseNanos[this.mouseSlot(index - 1)];
  }

  // The time the records in [startNanos, endNanos] (page's clock) cover: each segment from its
  // first record held to its last, clipped to the span; the breaks between segments are left
  // out. What every per-minute figure divides by.
  measuredNanos(offsetNanos, startNanos = -Infinity, endNanos = Infinity) {
    let total = 0;
    const firstMouse = this.firstMouse();
    const firstFrame = this.firstFrame();
    this.segmentStarts.forEach((segment, s) => {
      const next = this.segmentStarts[s + 1] ?? { mouse: this.mouseCount, frame: this.frameCount };
      let first = Infinity;
      let last = -Infinity;
      const mouseFrom = Math.max(segment.mouse, firstMouse);
      if (next.mouse > mouseFrom) {
        first = this.mouseNanos[this.mouseSlot(mouseFrom)] + offsetNanos;
        last = this.mouseNanos[this.mouseSlot(next.mouse - 1)] + offsetNanos;
      }
      const frameFrom = Math.max(segment.frame, firstFrame);
      if (next.frame > frameFrom) {
        first = Math.min(first, this.frameNanos[this.frameSlot(frameFrom)]);
        last = Math.max(last, this.frameNanos[this.frameSlot(next.frame - 1)]);
      }
      const span = Math.min(last, endNanos) - Math.max(first, startNanos);
      if (span > 0) total += span;
    });
    return total;
  }

  // The first index at or after `from` whose time (on the page's clock) is at least `startNanos`.
  firstMouseAtOrAfter(startNanos, offsetNanos, from = this.firstMouse()) {
    let low = from;
    let high = this.mouseCount;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (this.mouseNanos[this.mouseSlot(middle)] + offsetNanos < startNanos) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  firstFrameAtOrAfter(startNanos, from = this.firstFrame()) {
    let low = from;
    let high = this.frameCount;
    while (low < high) {
      const middle = (low + high) >>> 1;
      if (this.frameNanos[this.frameSlot(middle)] < startNanos) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  // The latest time held, on the page's clock.
  endNanos(offsetNanos) {
    let end = -Infinity;
    if (this.mouseCount > 0) end = this.mouseNanos[this.mouseSlot(this.mouseCount - 1)] + offsetNanos;
    if (this.frameCount > 0) end = Math.max(end, this.frameNanos[this.frameSlot(this.frameCount - 1)]);
    return end;
  }

  // The earliest time from which both kinds are still held, on the page's clock: a kind whose
  // ring has wrapped holds nothing before its oldest record, so a window starting earlier would
  // mix a longer stretch of the other kind with a shorter one of it (frames above 3,277/s).
  earliestNanos(offsetNanos) {
    let earliest = Infinity;
    const oldestMouse = this.mouseCount > 0 ? this.mouseNanos[this.mouseSlot(this.firstMouse())] + offsetNanos : Infinity;
    const oldestFrame = this.frameCount > 0 ? this.frameNanos[this.frameSlot(this.firstFrame())] : Infinity;
    earliest = Math.min(oldestMouse, oldestFrame);
    if (this.mouseCount > this.mouseCapacity) earliest = Math.max(earliest, oldestMouse);
    if (this.frameCount > this.frameCapacity) earliest = Math.max(earliest, oldestFrame);
    return earliest;
  }

  // The first record's time on the page's clock: the origin of the page's time axes.
  originNanos() {
    return this.clock.originNanos();
  }
}
