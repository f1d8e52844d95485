// The capture file. Version 2: the line `vantrel-capture/2`, then one or more segments, one per
// connection: a 9-byte mark (the byte 0xFF, which no record has as its tag, then the wall-clock
// time the connection opened, in milliseconds since the Unix epoch, 8 bytes big-endian, 0 when
// unknown), then that connection's records back to back exactly as received. Version 1 (the line
// `vantrel-capture/1`, then records) reads as one segment whose start is unknown. Pure: callers
// turn the parts into a download.

import { FRAME_BYTES, FRAME_TAG, MOUSE_BYTES, MOUSE_TAG, RecordError } from './records.js';

export const CAPTURE_FORMAT = 'vantrel-capture';
export const CAPTURE_VERSION = 2;
export const SEGMENT_MARK = 0xff;
export const SEGMENT_MARK_BYTES = 9;
const HEADER_LIMIT = 64;
const TWO_TO_32 = 4294967296;

export function captureHeader(version = CAPTURE_VERSION) {
  return new TextEncoder().encode(`${CAPTURE_FORMAT}/${version}\n`);
}

export function segmentMark(openedAtMillis = 0) {
  const mark = new Uint8Array(SEGMENT_MARK_BYTES);
  const view = new DataView(mark.buffer);
  mark[0] = SEGMENT_MARK;
  view.setUint32(1, Math.floor(openedAtMillis / TWO_TO_32));
  view.setUint32(5, openedAtMillis % TWO_TO_32);
  return mark;
}

// A version 2 file's parts from segments [{openedAtMillis, parts: [records back to back]}]; with
// no segment, one empty one, since a file holds at least one.
export function captureParts(segments) {
  const parts = [captureHeader()];
  for (const segment of segments.length > 0 ? segments : [{ openedAtMillis: 0, parts: [] }]) {
    parts.push(segmentMark(segment.openedAtMillis), ...segment.parts);
  }
  return parts;
}

// {version, segments: [{openedAtMillis, bytes, records}], cutShortAt, notice}: each segment's
// records as a view into `bytes` (no copy) and their count. One pass over the tags, no allocation
// per record. A file whose last record is cut short (a recording that ended with the disk full, or
// a file still being written) is read up to it: `cutShortAt` is that record's byte offset and
// `notice` says so; both are null for a whole file. A foreign header, a newer version, a missing
// segment mark, an unknown tag or a segment mark cut short is a RecordError naming the byte
// offset in the file.
export function readCapture(bytes) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const end = data.subarray(0, HEADER_LIMIT).indexOf(0x0a);
  const header = end < 0 ? '' : new TextDecoder().decode(data.subarray(0, end));
  const match = /^vantrel-capture\/(\d+)$/.exec(header);
  if (!match) throw new RecordError(`not a ${CAPTURE_FORMAT} file: it must start with the line "${CAPTURE_FORMAT}/${CAPTURE_VERSION}"`);
  const version = Number(match[1]);
  if (version !== 1 && version !== 2) {
    throw new RecordError(`${CAPTURE_FORMAT} version ${version} cannot be read here (this page reads versions 1 and ${CAPTURE_VERSION})`);
  }
  const bodyStart = end + 1;
  const segments = [];
  let offset = bodyStart;
  let segment = null;
  if (version === 1) {
    segment = { openedAtMillis: 0, start: offset, records: 0 };
  } else if (offset >= data.length || data[offset] !== SEGMENT_MARK) {
    throw new RecordError(`expected a segment mark at byte ${offset}, found ${offset >= data.length ? 'the end of the file' : `the byte ${data[offset]}`}`);
  }
  const close = (at) => segments.push({ openedAtMillis: segment.openedAtMillis, bytes: data.subarray(segment.start, at), records: segment.records });
  let cutShortAt = null;
  let notice = null;
  while (offset < data.length) {
    const tag = data[offset];
    if (tag === SEGMENT_MARK && version === 2) {
      if (offset + SEGMENT_MARK_BYTES > data.length) throw new RecordError(`segment mark at byte ${offset} is cut short: ${data.length - offset} of ${SEGMENT_MARK_BYTES} bytes`);
      if (segment) close(offset);
      const high = ((data[offset + 1] << 24) | (data[offset + 2] << 16) | (data[offset + 3] << 8) | data[offset + 4]) >>> 0;
      const low = ((data[offset + 5] << 24) | (data[offset + 6] << 16) | (data[offset + 7] << 8) | data[offset + 8]) >>> 0;
      segment = { openedAtMillis: high * TWO_TO_32 + low, start: offset + SEGMENT_MARK_BYTES, records: 0 };
      offset += SEGMENT_MARK_BYTES;
      continue;
    }
    const length = tag === MOUSE_TAG ? MOUSE_BYTES : tag === FRAME_TAG ? FRAME_BYTES : 0;
    if (length === 0) throw new RecordError(`unknown record tag ${tag} at byte ${offset}`);
    if (offset + length > data.length) {
      // Only the last record can be cut short: the file ends inside it.
      cutShortAt = offset;
      notice = `the last record, at byte ${offset}, is cut short (${data.length - offset} of ${length} bytes); the records before it are read`;
      break;
    }
    segment.records++;
    offset += length;
  }
  close(offset);
  return { version, segments, cutShortAt, notice };
}
