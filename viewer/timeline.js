// Every record received, placed on the page's one clock (page_clock.js) in bounded ring buffers,
// across connections: each connection is a segment, and a segment's first record of each kind
// counts from a record this page never saw, so it has no interval.
//
// Times are held on the page's clock with the current segment's placement as it stood at the last
// moveTimesToLatestPlacement(), which moves the current segment's held times when the placement
// has moved since: a reader calls it first, then adds nothing (the offset it returns is 0).
// Earlier segments' placements are final and their times never move.
//
// Work per record is a few array writes; nothing here allocates per record.

import { PageClock } from './page_clock.js';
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
    this.mouseNanos = new Float64Array(mouseCapacity); // on the page's clock
    this.mouseIntervalNanos = new Float64Array(mouseCapacity); // NaN for each segment's first
    this.mouseDx = new Float32Array(mouseCapacity);
    this.mouseDy = new Float32Array(mouseCapacity);
    this.mouseMessage = new Uint32Array(mouseCapacity);
    this.mouseData = new Uint32Array(mouseCapacity);
    this.mouseFlags = new Uint32Array(mouseCapacity);
    this.mouseFrameBefore = new Float64Array(mouseCapacity); // index of the latest FrameRecord before it, -1: none
    this.frameNanos = new Float64Array(frameCapacity); // on the page's clock
    this.frameIntervalNanos = new Float64Array(frameCapacity); // NaN for each segment's first
    this.frameLate = new Uint8Array(frameCapacity);
    this.frameMouseBefore = new Float64Array(frameCapacity); // index of the latest MouseRecord before it, -1: none
    this.frameNewInput = new Uint32Array(frameCapacity); // MouseRecords since the previous FrameRecord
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
    this.segmentFirstMouse = 0; // the current segment's first index of each kind
    this.segmentFirstFrame = 0;
  }

  // A new connection: what follows counts from records this page never saw.
  startSegment(openedAtMillis = 0) {
    this.moveTimesToLatestPlacement(); // the ending segment's held times take its final placement
    const segment = this.clock.startSegment(openedAtMillis);
    const { offsetNanos, shiftNanos } = this.clock.placement();
    this.appliedOffsetNanos = offsetNanos;
    this.appliedShiftNanos = shiftNanos;
    this.segmentFirstMouse = this.mouseCount;
    this.segmentFirstFrame = this.frameCount;
    this.mouseSinceFrame = 0;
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
    const slot = index & (this.mouseCapacity - 1);
    const first = index === this.segmentFirstMouse;
    const clockNanos = this.clock.mouse(deltaNanos);
    if (!first && deltaNanos === 0) this.mouseZeroDeltas++;
    this.mouseNanos[slot] = clockNanos + this.appliedOffsetNanos;
    this.mouseIntervalNanos[slot] = first ? NaN : deltaNanos;
    this.mouseDx[slot] = dx;
    this.mouseDy[slot] = dy;
    this.mouseMessage[slot] = message;
    this.mouseData[slot] = mouseData;
    this.mouseFlags[slot] = flags;
    this.mouseFrameBefore[slot] = this.frameCount > this.segmentFirstFrame ? this.frameCount - 1 : -1;
    this.mouseSinceFrame++;
    this.mouseCount = index + 1;
  }

  addFrame(deltaNanos) {
    const index = this.frameCount;
    const slot = index & (this.frameCapacity - 1);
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

  // The earliest time still held, on the page's clock.
  earliestNanos(offsetNanos) {
    let earliest = Infinity;
    if (this.mouseCount > 0) earliest = this.mouseNanos[this.mouseSlot(this.firstMouse())] + offsetNanos;
    if (this.frameCount > 0) earliest = Math.min(earliest, this.frameNanos[this.frameSlot(this.firstFrame())]);
    return earliest;
  }

  // The first record's time on the page's clock: the origin of the page's time axes.
  originNanos() {
    return this.clock.originNanos();
  }
}
