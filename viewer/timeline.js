// Every record received, placed on one timeline in bounded ring buffers. Each kind's deltas add
// up to its own clock; the first record of a kind counts from a record this page never saw, so
// the two clocks differ by an unknown offset. The stream's order pins it down: records leave the
// program in the order their times were taken, so a MouseRecord that arrives after a FrameRecord
// is no earlier, and one before it no later. Those bounds narrow as the stream goes on, and the
// offset used is their midpoint.
//
// Work per record is a few array writes; nothing here allocates per record.

import { FRAME_TAG, MOUSE_TAG } from './records.js';

export const MOUSE_CAPACITY = 1 << 19; // 65 s at 8,000 records/s
export const FRAME_CAPACITY = 1 << 15; // over 2 min at 240 Hz

const LATE_FACTOR = 1.5;
// The previous frame intervals the running median spans: enough that the burst of short ones
// after a stall does not make the next normal frame late.
const MEDIAN_WINDOW = 121;
const MEDIAN_MINIMUM = 5; // intervals needed before a frame can be called late

export class Timeline {
  constructor({ mouseCapacity = MOUSE_CAPACITY, frameCapacity = FRAME_CAPACITY } = {}) {
    if (mouseCapacity & (mouseCapacity - 1) || frameCapacity & (frameCapacity - 1)) {
      throw new RangeError('ring capacities must be powers of two');
    }
    this.mouseCapacity = mouseCapacity;
    this.frameCapacity = frameCapacity;
    this.mouseNanos = new Float64Array(mouseCapacity); // on the mouse clock
    this.mouseIntervalNanos = new Float64Array(mouseCapacity); // NaN for the first
    this.mouseDx = new Float32Array(mouseCapacity);
    this.mouseDy = new Float32Array(mouseCapacity);
    this.mouseMessage = new Uint32Array(mouseCapacity);
    this.mouseData = new Uint32Array(mouseCapacity);
    this.mouseFlags = new Uint32Array(mouseCapacity);
    this.mouseFrameBefore = new Float64Array(mouseCapacity); // index of the latest FrameRecord before it, -1: none
    this.frameNanos = new Float64Array(frameCapacity); // on the frame clock
    this.frameIntervalNanos = new Float64Array(frameCapacity); // NaN for the first
    this.frameLate = new Uint8Array(frameCapacity);
    this.frameMouseBefore = new Float64Array(frameCapacity); // index of the latest MouseRecord before it, -1: none
    this.frameNewInput = new Uint32Array(frameCapacity); // MouseRecords since the previous FrameRecord
    this.recentFrameIntervals = new Float64Array(MEDIAN_WINDOW);
    this.medianScratch = new Float64Array(MEDIAN_WINDOW);
    this.reset();
  }

  reset() {
    this.mouseCount = 0; // every record ever added; ring slot = index & (capacity - 1)
    this.frameCount = 0;
    this.mouseClockNanos = 0;
    this.frameClockNanos = 0;
    this.mouseZeroDeltas = 0; // a clock that went backwards gives a delta of 0
    this.frameZeroDeltas = 0;
    this.lateFrames = 0;
    this.offsetLowerNanos = -Infinity; // mouse clock + offset = frame clock
    this.offsetUpperNanos = Infinity;
    this.mouseSinceFrame = 0;
    this.firstMouseNanos = NaN; // the first of each kind, kept after the rings wrap
    this.firstFrameNanos = NaN;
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
    const slot = index & (this.mouseCapacity - 1);
    this.mouseClockNanos += deltaNanos;
    if (index > 0 && deltaNanos === 0) this.mouseZeroDeltas++;
    this.mouseNanos[slot] = this.mouseClockNanos;
    if (index === 0) this.firstMouseNanos = this.mouseClockNanos;
    this.mouseIntervalNanos[slot] = index > 0 ? deltaNanos : NaN;
    this.mouseDx[slot] = dx;
    this.mouseDy[slot] = dy;
    this.mouseMessage[slot] = message;
    this.mouseData[slot] = mouseData;
    this.mouseFlags[slot] = flags;
    this.mouseFrameBefore[slot] = this.frameCount - 1;
    if (this.frameCount > 0) {
      const bound = this.frameNanos[(this.frameCount - 1) & (this.frameCapacity - 1)] - this.mouseClockNanos;
      if (bound > this.offsetLowerNanos) this.offsetLowerNanos = bound;
    }
    this.mouseSinceFrame++;
    this.mouseCount = index + 1;
  }

  addFrame(deltaNanos) {
    const index = this.frameCount;
    const slot = index & (this.frameCapacity - 1);
    this.frameClockNanos += deltaNanos;
    if (index > 0 && deltaNanos === 0) this.frameZeroDeltas++;
    this.frameNanos[slot] = this.frameClockNanos;
    if (index === 0) this.firstFrameNanos = this.frameClockNanos;
    this.frameIntervalNanos[slot] = index > 0 ? deltaNanos : NaN;
    const late = index > 0 && this.isLate(deltaNanos);
    this.frameLate[slot] = late ? 1 : 0;
    if (late) this.lateFrames++;
    if (index > 0) this.recentFrameIntervals[(index - 1) % MEDIAN_WINDOW] = deltaNanos;
    this.frameMouseBefore[slot] = this.mouseCount - 1;
    this.frameNewInput[slot] = this.mouseSinceFrame;
    this.mouseSinceFrame = 0;
    if (this.mouseCount > 0) {
      const bound = this.frameClockNanos - this.mouseNanos[(this.mouseCount - 1) & (this.mouseCapacity - 1)];
      if (bound < this.offsetUpperNanos) this.offsetUpperNanos = bound;
    }
    this.frameCount = index + 1;
  }

  // Late: over 1.5 times the median of the frame intervals just before it.
  isLate(intervalNanos) {
    const known = Math.min(this.frameCount - 1, MEDIAN_WINDOW);
    if (known < MEDIAN_MINIMUM) return false;
    const values = this.medianScratch.subarray(0, known);
    values.set(this.recentFrameIntervals.subarray(0, known));
    values.sort();
    const median = known % 2 ? values[known >> 1] : (values[known / 2 - 1] + values[known / 2]) / 2;
    return intervalNanos > LATE_FACTOR * median;
  }

  // The offset that puts mouse times on the frame clock, and how far it may be off.
  clockOffset() {
    const lower = this.offsetLowerNanos;
    const upper = this.offsetUpperNanos;
    if (lower === -Infinity && upper === Infinity) return { nanos: 0, uncertaintyNanos: Infinity };
    if (lower === -Infinity) return { nanos: upper, uncertaintyNanos: Infinity };
    if (upper === Infinity) return { nanos: lower, uncertaintyNanos: Infinity };
    return { nanos: (lower + upper) / 2, uncertaintyNanos: Math.abs(upper - lower) / 2 };
  }

  // The oldest index still held for each kind.
  firstMouse() {
    return Math.max(0, this.mouseCount - this.mouseCapacity);
  }

  firstFrame() {
    return Math.max(0, this.frameCount - this.frameCapacity);
  }

  mouseSlot(index) {
    return index & (this.mouseCapacity - 1);
  }

  frameSlot(index) {
    return index & (this.frameCapacity - 1);
  }

  // The first index at or after `from` whose time (on the frame clock) is at least `startNanos`.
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

  // The latest time held, on the frame clock.
  endNanos(offsetNanos) {
    let end = -Infinity;
    if (this.mouseCount > 0) end = this.mouseNanos[this.mouseSlot(this.mouseCount - 1)] + offsetNanos;
    if (this.frameCount > 0) end = Math.max(end, this.frameNanos[this.frameSlot(this.frameCount - 1)]);
    return end;
  }

  // The earliest time still held, on the frame clock.
  earliestNanos(offsetNanos) {
    let earliest = Infinity;
    if (this.mouseCount > 0) earliest = this.mouseNanos[this.mouseSlot(this.firstMouse())] + offsetNanos;
    if (this.frameCount > 0) earliest = Math.min(earliest, this.frameNanos[this.frameSlot(this.firstFrame())]);
    return earliest;
  }

  // The first record's time on the frame clock: the origin of the page's time axes.
  originNanos(offsetNanos) {
    let origin = Infinity;
    if (this.mouseCount > 0) origin = this.firstMouseNanos + offsetNanos;
    if (this.frameCount > 0) origin = Math.min(origin, this.firstFrameNanos);
    return origin;
  }
}
