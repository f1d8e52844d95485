// Keeping what was received and saving it: the raw capture file (a one-line header naming the
// format and its version, then the records back to back exactly as they arrived) and CSV (one row
// per record, every field, times put back together from the deltas). Pure: callers turn the
// parts into a download.

import { FRAME_TAG, RecordError, decodeRecord, splitRecords } from './records.js';
import { Timeline } from './timeline.js';

export const CAPTURE_FORMAT = 'vantrel-capture';
export const CAPTURE_VERSION = 1;
const HEADER_LIMIT = 64;
const CHUNK_BYTES = 1 << 20;

export function captureHeader() {
  return new TextEncoder().encode(`${CAPTURE_FORMAT}/${CAPTURE_VERSION}\n`);
}

// The received records' bytes in chunks; the oldest chunk is dropped whole when the store would
// grow past `limitBytes`, so what is kept is always a run of whole, consecutive records.
export class CaptureStore {
  constructor(limitBytes = 32 * CHUNK_BYTES) {
    this.limitBytes = limitBytes;
    this.clear();
  }

  clear() {
    this.chunks = []; // {bytes, filled, records}
    this.bytes = 0;
    this.records = 0;
  }

  // One record, or `records` whole records back to back.
  append(bytes, records = 1) {
    let chunk = this.chunks[this.chunks.length - 1];
    if (!chunk || chunk.filled + bytes.byteLength > chunk.bytes.byteLength) {
      chunk = { bytes: new Uint8Array(Math.max(CHUNK_BYTES, bytes.byteLength)), filled: 0, records: 0 };
      // Room for the whole new chunk, since it fills up before the next check.
      while (this.chunks.length > 0 && this.bytes + chunk.bytes.byteLength > this.limitBytes) this.dropOldest();
      this.chunks.push(chunk);
    }
    chunk.bytes.set(bytes, chunk.filled);
    chunk.filled += bytes.byteLength;
    chunk.records += records;
    this.bytes += bytes.byteLength;
    this.records += records;
  }

  dropOldest() {
    const oldest = this.chunks.shift();
    this.bytes -= oldest.filled;
    this.records -= oldest.records;
  }

  // The stored records' bytes, back to back, as views into the chunks.
  parts() {
    return this.chunks.map((chunk) => chunk.bytes.subarray(0, chunk.filled));
  }
}

// The raw capture file's parts: the header, then the records.
export function rawCaptureParts(recordParts) {
  return [captureHeader(), ...recordParts];
}

// The records of a raw capture file; a wrong header, a newer version or a damaged body is an
// error saying which.
export function readRawCapture(bytes) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const end = data.subarray(0, HEADER_LIMIT).indexOf(0x0a);
  const header = end < 0 ? '' : new TextDecoder().decode(data.subarray(0, end));
  const match = /^vantrel-capture\/(\d+)$/.exec(header);
  if (!match) throw new RecordError(`not a ${CAPTURE_FORMAT} file: it must start with the line "${CAPTURE_FORMAT}/${CAPTURE_VERSION}"`);
  const version = Number(match[1]);
  if (version !== CAPTURE_VERSION) {
    throw new RecordError(`${CAPTURE_FORMAT} version ${version} cannot be read here (this page reads version ${CAPTURE_VERSION})`);
  }
  return [...splitRecords(data.subarray(end + 1))];
}

export const CSV_HEADER =
  'kind,tag,delta_ns,time_ns,dx,dy,message,mouse_data,flags,time_ms,extra_info';

// One CSV row per record. time_ns is the record's time since the first record, both kinds on one
// clock (the same alignment the page uses).
export function csvText(records) {
  const decoded = records.map((bytes) => decodeRecord(bytes));
  const timeline = new Timeline({ mouseCapacity: powerOfTwoAtLeast(decoded.length), frameCapacity: powerOfTwoAtLeast(decoded.length) });
  for (const record of decoded) timeline.add(record);
  const offsetNanos = timeline.clockOffset().nanos;
  const originNanos = timeline.originNanos(offsetNanos);
  let mouseClock = 0;
  let frameClock = 0;
  const rows = [CSV_HEADER];
  for (const r of decoded) {
    if (r.tag === FRAME_TAG) {
      frameClock += r.deltaNanos;
      rows.push(`frame,${r.tag},${r.deltaNanos},${Math.round(frameClock - originNanos)},,,,,,,`);
    } else {
      mouseClock += r.deltaNanos;
      const time = Math.round(mouseClock + offsetNanos - originNanos);
      rows.push(
        `mouse,${r.tag},${r.deltaNanos},${time},${r.dx},${r.dy},${r.message},${r.mouseData},${r.flags},${r.timeMillis},${r.extraInfo}`,
      );
    }
  }
  return `${rows.join('\n')}\n`;
}

function powerOfTwoAtLeast(n) {
  let size = 1;
  while (size < n) size *= 2;
  return size;
}
