// The capture file. Version 2: the line `vantrel-capture/2`, then one or more segments, one per
// connection: a 9-byte mark (the byte 0xFF, which no record has as its tag, then the wall-clock
// time the connection opened, in milliseconds since the Unix epoch, 8 bytes big-endian, 0 when
// unknown), then that connection's records back to back exactly as received. Version 3 (the line
// `vantrel-capture/3`) is version 2 with device tables: the byte 0xFE, a 4-byte big-endian length
// L, then L bytes of UTF-8 JSON as /devices.json gives it, anywhere a segment mark may be; a later
// table replaces an earlier one. Version 4 (the line `vantrel-capture/4`) is version 3 with the
// times the computer stood still: the byte 0xFD, then the wall clock in ms since the Unix epoch, the
// stream's clock in ns and how long in ns, 8 bytes each, big-endian, anywhere a segment mark may
// be. Version 1 (the line `vantrel-capture/1`, then records) reads as one segment whose start is
// unknown. Pure: callers turn the parts into a download.

import { parseDeviceTable, deviceTableText } from './device_table.js';
import { RAW_MOUSE_TAG, RecordError, recordLength } from './records.js';

export const CAPTURE_FORMAT = 'vantrel-capture';
export const CAPTURE_VERSION = 2;
export const DEVICES_VERSION = 3; // written only when there is a device to name
export const STAND_STILLS_VERSION = 4; // a recording's while the probe runs; the page's when it holds notes
export const SEGMENT_MARK = 0xff;
export const SEGMENT_MARK_BYTES = 9;
export const DEVICE_TABLE_MARK = 0xfe;
const DEVICE_TABLE_HEAD_BYTES = 5;
export const STAND_STILL_MARK = 0xfd;
export const STAND_STILL_BYTES = 25;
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

// A device table block for devices as parseDeviceTable gives them.
export function deviceTableBlock(devices) {
  const json = new TextEncoder().encode(deviceTableText(devices));
  const block = new Uint8Array(DEVICE_TABLE_HEAD_BYTES + json.byteLength);
  block[0] = DEVICE_TABLE_MARK;
  new DataView(block.buffer).setUint32(1, json.byteLength);
  block.set(json, DEVICE_TABLE_HEAD_BYTES);
  return block;
}

// A stand-still block for a note {atUnixMillis, atStreamNanos, millis} as readCapture gives it.
export function standStillBlock({ atUnixMillis, atStreamNanos, millis }) {
  const block = new Uint8Array(STAND_STILL_BYTES);
  const view = new DataView(block.buffer);
  block[0] = STAND_STILL_MARK;
  view.setBigUint64(1, BigInt(Math.round(atUnixMillis)));
  view.setBigUint64(9, BigInt(Math.round(atStreamNanos)));
  view.setBigUint64(17, BigInt(Math.round(millis * 1e6)));
  return block;
}

// Whether segments' records hold a RawMouseRecord.
export function hasRawRecords(segments) {
  for (const { parts } of segments) {
    for (const part of parts) {
      for (let offset = 0; offset < part.byteLength; offset += recordLength(part[offset])) {
        if (part[offset] === RAW_MOUSE_TAG) return true;
      }
    }
  }
  return false;
}

// A file's parts from segments [{openedAtMillis, parts: [records back to back]}]; with no
// segment, one empty one, since a file holds at least one. Version 3, with `devices` (as
// parseDeviceTable gives them) in a table after the header, when there are devices or raw
// records; version 2 otherwise; version 4, with the notes of `stoodStill` after them, when there
// are any.
export function captureParts(segments, devices = [], stoodStill = []) {
  const withDevices = (devices?.length ?? 0) > 0 || hasRawRecords(segments);
  const version = stoodStill.length > 0 ? STAND_STILLS_VERSION : withDevices ? DEVICES_VERSION : CAPTURE_VERSION;
  const parts = [captureHeader(version), ...(withDevices ? [deviceTableBlock(devices ?? [])] : []), ...stoodStill.map(standStillBlock)];
  for (const segment of segments.length > 0 ? segments : [{ openedAtMillis: 0, parts: [] }]) {
    parts.push(segmentMark(segment.openedAtMillis), ...segment.parts);
  }
  return parts;
}

// {version, segments: [{openedAtMillis, bytes, records}], devices, stoodStill, cutShortAt,
// notice}: each segment's records as a view into `bytes` (no copy) and their count, the last device
// table (null when none) and the times the computer stood still, [{atUnixMillis, atStreamNanos,
// millis}] in the file's order. One pass over the tags, no allocation per record. A file whose last record is
// cut short (a recording that ended with the disk full, or a file still being written) is read up
// to it: `cutShortAt` is that record's byte offset and `notice` says so; both are null for a whole
// file (the same for a stand-still note cut short). A foreign header, a newer version, a missing
// segment mark, an unknown tag, a segment mark cut short or a damaged device table is a RecordError
// naming the byte offset in the file.
export function readCapture(bytes) {
  const data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  const end = data.subarray(0, HEADER_LIMIT).indexOf(0x0a);
  const header = end < 0 ? '' : new TextDecoder().decode(data.subarray(0, end));
  const match = /^vantrel-capture\/(\d+)$/.exec(header);
  if (!match) throw new RecordError(`not a ${CAPTURE_FORMAT} file: it must start with the line "${CAPTURE_FORMAT}/${CAPTURE_VERSION}"`);
  const version = Number(match[1]);
  if (version < 1 || version > STAND_STILLS_VERSION) {
    throw new RecordError(`${CAPTURE_FORMAT} version ${version} cannot be read here (this page reads versions 1 to ${STAND_STILLS_VERSION})`);
  }
  const bodyStart = end + 1;
  const segments = [];
  let devices = null;
  let offset = bodyStart;
  let segment = null;
  const readDeviceTable = () => {
    if (offset + DEVICE_TABLE_HEAD_BYTES > data.length) throw new RecordError(`device table at byte ${offset} is cut short: ${data.length - offset} of ${DEVICE_TABLE_HEAD_BYTES} bytes of its head`);
    const length = ((data[offset + 1] << 24) | (data[offset + 2] << 16) | (data[offset + 3] << 8) | data[offset + 4]) >>> 0;
    const end = offset + DEVICE_TABLE_HEAD_BYTES + length;
    if (end > data.length) throw new RecordError(`device table at byte ${offset} is cut short: ${data.length - offset - DEVICE_TABLE_HEAD_BYTES} of ${length} bytes`);
    let json;
    try {
      json = new TextDecoder('utf-8', { fatal: true }).decode(data.subarray(offset + DEVICE_TABLE_HEAD_BYTES, end));
    } catch {
      throw new RecordError(`device table at byte ${offset} is damaged: not UTF-8`);
    }
    try {
      devices = parseDeviceTable(json);
    } catch (error) {
      throw new RecordError(`device table at byte ${offset} is damaged: ${error.message}`);
    }
    offset = end;
  };
  const stoodStill = [];
  let cutShortAt = null;
  let notice = null;
  const big = (at) => ((data[at] << 24) | (data[at + 1] << 16) | (data[at + 2] << 8) | data[at + 3]) >>> 0;
  // False when the file ends inside the note (a recording cut short): the file is read up to it.
  const readStandStill = () => {
    if (offset + STAND_STILL_BYTES > data.length) {
      cutShortAt = offset;
      notice = `the last stand-still note, at byte ${offset}, is cut short (${data.length - offset} of ${STAND_STILL_BYTES} bytes); the records before it are read`;
      return false;
    }
    const number = (at) => big(at) * TWO_TO_32 + big(at + 4);
    stoodStill.push({ atUnixMillis: number(offset + 1), atStreamNanos: number(offset + 9), millis: number(offset + 17) / 1e6 });
    offset += STAND_STILL_BYTES;
    return true;
  };
  const isBlock = (tag) => (tag === DEVICE_TABLE_MARK && version >= DEVICES_VERSION) || (tag === STAND_STILL_MARK && version >= STAND_STILLS_VERSION);
  while (offset < data.length && isBlock(data[offset])) {
    if (data[offset] === DEVICE_TABLE_MARK) readDeviceTable();
    else if (!readStandStill()) throw new RecordError(`stand-still note at byte ${offset} is cut short: ${data.length - offset} of ${STAND_STILL_BYTES} bytes`);
  }
  if (version === 1) {
    segment = { openedAtMillis: 0, start: offset, records: 0 };
  } else if (offset >= data.length || data[offset] !== SEGMENT_MARK) {
    throw new RecordError(`expected a segment mark at byte ${offset}, found ${offset >= data.length ? 'the end of the file' : `the byte ${data[offset]}`}`);
  }
  // A segment's records as one view; copied together only when a device table or a note came between them.
  const close = (at) => {
    const pieces = [...(segment.pieces ?? []), data.subarray(segment.start, at)];
    let bytes = pieces[0];
    if (pieces.length > 1) {
      bytes = new Uint8Array(pieces.reduce((n, p) => n + p.byteLength, 0));
      let filled = 0;
      for (const piece of pieces) {
        bytes.set(piece, filled);
        filled += piece.byteLength;
      }
    }
    segments.push({ openedAtMillis: segment.openedAtMillis, bytes, records: segment.records });
  };
  while (offset < data.length) {
    const tag = data[offset];
    if (isBlock(tag)) {
      (segment.pieces ??= []).push(data.subarray(segment.start, offset));
      const whole = tag === DEVICE_TABLE_MARK ? (readDeviceTable(), true) : readStandStill();
      segment.start = offset;
      if (!whole) break;
      continue;
    }
    if (tag === SEGMENT_MARK && version >= 2) {
      if (offset + SEGMENT_MARK_BYTES > data.length) throw new RecordError(`segment mark at byte ${offset} is cut short: ${data.length - offset} of ${SEGMENT_MARK_BYTES} bytes`);
      if (segment) close(offset);
      const high = ((data[offset + 1] << 24) | (data[offset + 2] << 16) | (data[offset + 3] << 8) | data[offset + 4]) >>> 0;
      const low = ((data[offset + 5] << 24) | (data[offset + 6] << 16) | (data[offset + 7] << 8) | data[offset + 8]) >>> 0;
      segment = { openedAtMillis: high * TWO_TO_32 + low, start: offset + SEGMENT_MARK_BYTES, records: 0 };
      offset += SEGMENT_MARK_BYTES;
      continue;
    }
    const length = recordLength(tag) ?? 0;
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
  return { version, segments, devices, stoodStill, cutShortAt, notice };
}
