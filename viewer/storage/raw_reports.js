// The RawMouseRecords the page holds, in a bounded ring like the timeline's: each report's time on
// the raw clock, its device and its counts, and how many hook MouseRecords the stream had carried
// before it (what "the same time" means when counts are set against the hook's pixels). The raw
// clock adds up the raw records' deltas within a connection (each connection's first raw delta
// counts from a record never received, so it is left out); a new connection's reports follow the
// previous connection's last. Work per record is a few array writes.

import { MOUSE_TAG, RAW_MOUSE_TAG } from '../decode/records.js';

export const RAW_CAPACITY = 1 << 19; // over a minute of two 4 kHz mice

export class RawReports {
  constructor({ capacity = RAW_CAPACITY } = {}) {
    if (capacity & (capacity - 1)) throw new RangeError('the ring capacity must be a power of two');
    this.capacity = capacity;
    this.nanos = new Float64Array(capacity);
    this.segment = new Uint32Array(capacity);
    this.device = new Uint16Array(capacity);
    this.lastX = new Int32Array(capacity);
    this.lastY = new Int32Array(capacity);
    this.buttonFlags = new Uint16Array(capacity);
    this.buttonData = new Int16Array(capacity);
    this.mouseBefore = new Float64Array(capacity); // hook MouseRecords before it, counted as the timeline does
    this.count = 0;
    this.segments = 0;
    this.segmentReports = 0;
    this.clockNanos = 0;
    this.devices = null; // the device table, when known (device_table.js)
  }

  // A RawReports that crossed postMessage made one again, in place.
  static revive(object) {
    Object.setPrototypeOf(object, RawReports.prototype);
    return object;
  }

  // A new connection.
  startSegment() {
    this.segments++;
    this.segmentReports = 0;
  }

  // Records decoded into columns (records.js' decodeColumns), in order; `mouseCountBefore` is the
  // timeline's MouseRecord count before them.
  addColumns(columns, mouseCountBefore) {
    const { tag, deltaNanos, device, lastX, lastY, buttonFlags, buttonData } = columns;
    let mice = mouseCountBefore;
    for (let i = 0; i < columns.count; i++) {
      if (tag[i] === MOUSE_TAG) mice++;
      else if (tag[i] === RAW_MOUSE_TAG) this.add(deltaNanos[i], device[i], lastX[i], lastY[i], buttonFlags[i], buttonData[i], mice);
    }
  }

  add(deltaNanos, device, lastX, lastY, buttonFlags, buttonData, mouseBefore) {
    if (this.segments === 0) this.startSegment();
    if (this.segmentReports++ > 0) this.clockNanos += deltaNanos;
    const slot = this.count & (this.capacity - 1);
    this.nanos[slot] = this.clockNanos;
    this.segment[slot] = this.segments;
    this.device[slot] = device;
    this.lastX[slot] = lastX;
    this.lastY[slot] = lastY;
    this.buttonFlags[slot] = buttonFlags;
    this.buttonData[slot] = buttonData;
    this.mouseBefore[slot] = mouseBefore;
    this.count++;
  }

  // The oldest index still held.
  first() {
    return Math.max(0, this.count - this.capacity);
  }

  slot(index) {
    return index & (this.capacity - 1);
  }
}
