// Reading a capture file into its segments: version 2 is the line "vantrel-capture/2", then one
// or more segments, each a 9-byte mark (0xFF, then the wall-clock ms since the Unix epoch at which
// that connection opened, 0 when unknown, 8 bytes big-endian) and its records back to back.
// Version 1 is the line "vantrel-capture/1" and records: one segment, start unknown. Damage is a
// RecordError saying what and at which byte. Nothing is decoded here beyond the tags.

import { RecordError, recordLength } from './records.js';

const FORMAT = 'vantrel-capture';
const HEADER_LIMIT = 64;
const SEGMENT_MARK = 0xff;
const SEGMENT_MARK_BYTES = 9;

// {version, segments: [{openedAtMillis, bytes, records}]}: `bytes` views into the file.
export function readCapture(input) {
  const data = input instanceof Uint8Array ? input : new Uint8Array(input);
  const end = data.subarray(0, HEADER_LIMIT).indexOf(0x0a);
  const header = end < 0 ? '' : new TextDecoder().decode(data.subarray(0, end));
  const match = /^vantrel-capture\/(\d+)$/.exec(header);
  if (!match) throw new RecordError(`not a ${FORMAT} file: it must start with the line "${FORMAT}/2" (or "${FORMAT}/1")`);
  const version = Number(match[1]);
  if (version !== 1 && version !== 2) throw new RecordError(`${FORMAT} version ${version} cannot be read here (this page reads versions 1 and 2)`);
  const view = new DataView(data.buffer, data.byteOffset, data.byteLength);
  const segments = [];
  let offset = end + 1;
  if (version === 1) {
    const records = walkRecords(view, offset, data.byteLength, false);
    segments.push({ openedAtMillis: 0, bytes: data.subarray(offset), records: records.count });
    return { version, segments };
  }
  if (offset >= data.byteLength) throw new RecordError(`no segment after the header at byte ${offset}`);
  while (offset < data.byteLength) {
    if (data[offset] !== SEGMENT_MARK) throw new RecordError(`a segment must start with the byte 0xff at byte ${offset}, found ${data[offset]}`);
    if (offset + SEGMENT_MARK_BYTES > data.byteLength) throw new RecordError(`segment mark at byte ${offset} is cut short`);
    const openedAtMillis = Number(view.getBigUint64(offset + 1));
    const start = offset + SEGMENT_MARK_BYTES;
    const records = walkRecords(view, start, data.byteLength, true);
    segments.push({ openedAtMillis, bytes: data.subarray(start, records.end), records: records.count });
    offset = records.end;
  }
  return { version, segments };
}

// Counts the whole records from `offset` up to the end or (in version 2) the next segment mark.
function walkRecords(view, offset, limit, stopAtMark) {
  let count = 0;
  while (offset < limit) {
    const tag = view.getUint8(offset);
    if (stopAtMark && tag === SEGMENT_MARK) break;
    const length = recordLength(tag);
    if (length === undefined) throw new RecordError(`unknown record tag ${tag} at byte ${offset}`);
    if (offset + length > limit) throw new RecordError(`record at byte ${offset} is cut short: ${limit - offset} of ${length} bytes`);
    offset += length;
    count++;
  }
  return { count, end: offset };
}
