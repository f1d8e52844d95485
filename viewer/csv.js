// The CSV of a capture: one row per record, every field, its time put back together on the page's
// clock (page_clock.js: both kinds on one clock, segments one after the other), and the segment
// (connection) it came in, counted from 0. Built from the capture's parts in two passes: the first
// settles each segment's clock offset, the second writes rows, a part at a time, so that a long
// capture never has to be one string. Pure; csv_save.js runs it off the page's main thread.

import { PageClock } from './page_clock.js';
import { FRAME_BYTES, FRAME_TAG, MOUSE_BYTES, MOUSE_TAG } from './records.js';

// The columns of version 1 first, unchanged, then `segment`.
export const CSV_HEADER =
  'kind,tag,delta_ns,time_ns,dx,dy,message,mouse_data,flags,time_ms,extra_info,segment';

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
        return { frameBaseNanos: s.frameBaseNanos + shiftNanos, offsetNanos };
      }),
    };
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
  }

  // The rows of whole records back to back, each ending in a newline. Joined from an array: adding
  // each row to a string took several times as long.
  rows(bytes) {
    const { originNanos } = this.alignment;
    const { frameBaseNanos, offsetNanos } = this.alignment.segments[this.index];
    const segment = this.index;
    const v = view(bytes);
    const rows = [];
    for (let offset = 0; offset < v.byteLength;) {
      const tag = v.getUint8(offset);
      const delta = nanosAt(v, offset + 1);
      if (tag === MOUSE_TAG) {
        if (this.mice++ > 0) this.mouseClockNanos += delta;
        const time = Math.round(this.mouseClockNanos + offsetNanos - originNanos);
        rows.push(`mouse,${tag},${delta},${time},${v.getFloat32(offset + 9)},${v.getFloat32(offset + 13)},${v.getUint32(offset + 17)},` +
          `${v.getUint32(offset + 21)},${v.getUint32(offset + 25)},${v.getUint32(offset + 29)},${v.getBigUint64(offset + 33)},${segment}`);
        offset += MOUSE_BYTES;
      } else {
        if (this.frames++ > 0) this.frameClockNanos += delta;
        rows.push(`frame,${tag},${delta},${Math.round(frameBaseNanos + this.frameClockNanos - originNanos)},,,,,,,,${segment}`);
        offset += FRAME_BYTES;
      }
    }
    rows.push('');
    return rows.join('\n');
  }
}

// The CSV's parts (strings, or whatever `collect` makes of them) for segments
// [{openedAtMillis, partBytes: [byte length of each part]}]. `getPart(segmentIndex, partIndex)`
// gives (or promises) a part's bytes, once in each pass; `onProgress(doneBytes, totalBytes)` is
// told after each part of the second pass. Hands `collect` about `flushChars` at a time.
export async function buildCsv(segments, getPart, { collect = (text) => text, onProgress = () => {}, flushChars = 8 << 20 } = {}) {
  const aligner = new CaptureAligner();
  const total = segments.reduce((n, s) => n + s.partBytes.reduce((a, b) => a + b, 0), 0);
  for (let s = 0; s < segments.length; s++) {
    aligner.segment(segments[s].openedAtMillis);
    for (let p = 0; p < segments[s].partBytes.length; p++) aligner.part(await getPart(s, p));
  }
  const writer = new CsvWriter(aligner.finish());
  const out = [];
  let pending = `${CSV_HEADER}\n`;
  let done = 0;
  for (let s = 0; s < segments.length; s++) {
    writer.segment();
    for (let p = 0; p < segments[s].partBytes.length; p++) {
      pending += writer.rows(await getPart(s, p));
      if (pending.length >= flushChars) {
        out.push(collect(pending));
        pending = '';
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
  return (await buildCsv(shape, (s, p) => segments[s].parts[p])).join('');
}
