// The CSV of a capture: one row per record, every field, its time put back together on the page's
// clock (page_clock.js: both kinds on one clock, segments one after the other), and the segment
// (connection) it came in, counted from 0. Built from the capture's parts in two passes: the first
// settles each segment's clock offset, the second writes rows, a part at a time, so that a long
// capture never has to be one string. Pure; csv_save.js runs it off the page's main thread.

import { PageClock } from '../decode/page_clock.js';
import { FRAME_BYTES, FRAME_TAG, MOUSE_BYTES, MOUSE_TAG, RAW_MOUSE_BYTES, RAW_MOUSE_TAG } from '../decode/records.js';

// The columns of version 1 first, unchanged, then `segment`, then a RawMouseRecord's own fields
// (empty in the other kinds' rows). A raw report's time counts on its own clock from the record
// just before its segment's first raw report: the stream's order places it no earlier.
export const CSV_HEADER =
  'kind,tag,delta_ns,time_ns,dx,dy,message,mouse_data,flags,time_ms,extra_info,segment,' +
  'device,us_flags,last_x,last_y,us_button_flags,us_button_data,ul_extra_information';
const NO_RAW_FIELDS = ',,,,,,\n';

const TWO_TO_32 = 4294967296;
const view = (bytes) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
const nanosAt = (v, offset) => v.getUint32(offset) * TWO_TO_32 + v.getUint32(offset + 4);

// The first pass: each segment's place on the page's clock, the same the page's timeline finds.
export class CaptureAligner {
  constructor() {
    this.clock = new PageClock();
  }

  segment(openedAtMillis) {
    this.clock.startSegment(openedAtMillis);
  }

  part(bytes) {
    const v = view(bytes);
    for (let offset = 0; offset < v.byteLength;) {
      const tag = v.getUint8(offset);
      if (tag === MOUSE_TAG) {
        this.clock.mouse(nanosAt(v, offset + 1));
        offset += MOUSE_BYTES;
      } else if (tag === RAW_MOUSE_TAG) {
        offset += RAW_MOUSE_BYTES;
      } else {
        if (tag === FRAME_TAG) this.clock.frame(nanosAt(v, offset + 1));
        offset += FRAME_BYTES;
      }
    }
  }

  // {originNanos, segments: [{frameBaseNanos, offsetNanos}]}
  finish() {
    const { clock } = this;
    const originNanos = clock.originNanos();
    return {
      originNanos: Number.isFinite(originNanos) ? originNanos : 0,
      segments: clock.segments.map((s) => {
        const { offsetNanos, shiftNanos } = clock.placementOf(s);
        return { frameBaseNanos: s.frameBaseNanos + shiftNanos, offsetNanos, startNanos: s.startNanos };
      }),
    };
  }
}

// ASCII into a growing byte buffer, integers written digit by digit: rows made as strings cost
// several times as long, most of it in collecting their garbage.
class AsciiOut {
  constructor(capacity) {
    this.bytes = new Uint8Array(capacity);
    this.length = 0;
  }

  room(count) {
    if (this.length + count <= this.bytes.length) return;
    const larger = new Uint8Array(Math.max(2 * this.bytes.length, this.length + count));
    larger.set(this.bytes.subarray(0, this.length));
    this.bytes = larger;
  }

  ascii(text) {
    this.room(text.length);
    for (let i = 0; i < text.length; i++) this.bytes[this.length++] = text.charCodeAt(i);
  }

  // As JavaScript writes the number; integers below 2^53 digit by digit.
  number(n) {
    if (!Number.isSafeInteger(n) || Object.is(n, -0)) {
      this.ascii(String(n));
      return;
    }
    this.room(17);
    if (n < 0) {
      this.bytes[this.length++] = 0x2d;
      n = -n;
    }
    let digits = 1;
    for (let m = n; m >= 10; m = Math.floor(m / 10)) digits++;
    let at = this.length + digits;
    this.length = at;
    do {
      const rest = Math.floor(n / 10);
      this.bytes[--at] = 0x30 + (n - rest * 10);
      n = rest;
    } while (n > 0);
  }

  // Then a comma.
  field(n) {
    this.number(n);
    this.room(1);
    this.bytes[this.length++] = 0x2c;
  }
}

// The second pass: rows, segment by segment, part by part.
export class CsvWriter {
  constructor(alignment) {
    this.alignment = alignment;
    this.index = -1;
  }

  segment() {
    this.index++;
    this.mice = 0;
    this.frames = 0;
    this.mouseClockNanos = 0;
    this.frameClockNanos = 0;
    this.raws = 0;
    this.rawClockNanos = 0;
    this.lastTimeNanos = NaN; // of the segment's latest hook or frame row
  }

  // The rows of whole records back to back, as ASCII bytes, each row ending in a newline.
  rows(bytes) {
    const { originNanos } = this.alignment;
    const { frameBaseNanos, offsetNanos, startNanos } = this.alignment.segments[this.index];
    const segmentEnd = `${this.index}${NO_RAW_FIELDS}`;
    const v = view(bytes);
    const out = new AsciiOut(3 * bytes.byteLength + 64);
    for (let offset = 0; offset < v.byteLength;) {
      const tag = v.getUint8(offset);
      const delta = nanosAt(v, offset + 1);
      if (tag === MOUSE_TAG) {
        if (this.mice++ > 0) this.mouseClockNanos += delta;
        out.ascii('mouse,4,');
        out.field(delta);
        this.lastTimeNanos = Math.round(this.mouseClockNanos + offsetNanos - originNanos);
        out.field(this.lastTimeNanos);
        out.field(v.getFloat32(offset + 9));
        out.field(v.getFloat32(offset + 13));
        for (let field = 17; field <= 29; field += 4) out.field(v.getUint32(offset + field));
        const extraHigh = v.getUint32(offset + 33);
        if (extraHigh < 0x200000) out.field(extraHigh * TWO_TO_32 + v.getUint32(offset + 37));
        else out.ascii(`${v.getBigUint64(offset + 33)},`);
        out.ascii(segmentEnd);
        offset += MOUSE_BYTES;
      } else if (tag === RAW_MOUSE_TAG) {
        if (this.raws++ === 0) this.rawBaseNanos = Number.isNaN(this.lastTimeNanos) ? Math.round(startNanos - originNanos) : this.lastTimeNanos;
        else this.rawClockNanos += delta;
        out.ascii('raw,5,');
        out.field(delta);
        out.field(this.rawBaseNanos + this.rawClockNanos);
        out.ascii(',,,,,,,');
        out.field(this.index);
        out.field(v.getUint16(offset + 9));
        out.field(v.getUint16(offset + 11));
        out.field(v.getInt32(offset + 13));
        out.field(v.getInt32(offset + 17));
        out.field(v.getUint16(offset + 21));
        out.field(v.getInt16(offset + 23));
        out.number(v.getUint32(offset + 25));
        out.ascii('\n');
        offset += RAW_MOUSE_BYTES;
      } else {
        if (this.frames++ > 0) this.frameClockNanos += delta;
        out.ascii('frame,0,');
        out.field(delta);
        this.lastTimeNanos = Math.round(frameBaseNanos + this.frameClockNanos - originNanos);
        out.field(this.lastTimeNanos);
        out.ascii(',,,,,,,');
        out.ascii(segmentEnd);
        offset += FRAME_BYTES;
      }
    }
    return out.bytes.subarray(0, out.length);
  }
}

// The CSV's parts (what `collect` makes of lists of byte arrays; by default the lists) for
// segments [{openedAtMillis, partBytes: [byte length of each part]}]. `getPart(segmentIndex,
// partIndex)` gives (or promises) a part's bytes, once in each pass; `onProgress(doneBytes,
// totalBytes)` is told after each part of the second pass. Hands `collect` about `flushBytes` at a
// time.
export async function buildCsv(segments, getPart, { collect = (parts) => parts, onProgress = () => {}, flushBytes = 8 << 20 } = {}) {
  const aligner = new CaptureAligner();
  const total = segments.reduce((n, s) => n + s.partBytes.reduce((a, b) => a + b, 0), 0);
  for (let s = 0; s < segments.length; s++) {
    aligner.segment(segments[s].openedAtMillis);
    for (let p = 0; p < segments[s].partBytes.length; p++) aligner.part(await getPart(s, p));
  }
  const writer = new CsvWriter(aligner.finish());
  const out = [];
  let pending = [new TextEncoder().encode(`${CSV_HEADER}\n`)];
  let pendingBytes = 0;
  let done = 0;
  for (let s = 0; s < segments.length; s++) {
    writer.segment();
    for (let p = 0; p < segments[s].partBytes.length; p++) {
      const rows = writer.rows(await getPart(s, p));
      pending.push(rows);
      pendingBytes += rows.byteLength;
      if (pendingBytes >= flushBytes) {
        out.push(collect(pending));
        pending = [];
        pendingBytes = 0;
      }
      done += segments[s].partBytes[p];
      onProgress(done, total);
    }
  }
  if (pending.length > 0) out.push(collect(pending));
  return out;
}

// The whole CSV as one string, for segments [{openedAtMillis, parts}] held at hand.
export async function csvText(segments) {
  const shape = segments.map((s) => ({ openedAtMillis: s.openedAtMillis, partBytes: s.parts.map((p) => p.byteLength) }));
  const decoder = new TextDecoder();
  return (await buildCsv(shape, (s, p) => segments[s].parts[p])).flat().map((bytes) => decoder.decode(bytes)).join('');
}
