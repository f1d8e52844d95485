// What the page keeps of the stream for saving: each connection's records, as received, in chunks.
// When the store would grow past its limit the oldest chunk is dropped whole, so what is kept is
// always each segment's run of whole, consecutive, latest records; a segment left with none is
// dropped too, unless it is the current one.

import { recordLength } from '../decode/records.js';

const CHUNK_BYTES = 1 << 20;
// Ten minutes at 8,000 MouseRecords a second is 197 MB; a little more room for frames and bursts.
export const STORE_LIMIT_BYTES = 256 * CHUNK_BYTES;

export class CaptureStore {
  constructor(limitBytes = STORE_LIMIT_BYTES) {
    this.limitBytes = limitBytes;
    this.clear();
  }

  // A store of a capture file's segments (capture.js' readCapture) as they are: views into the
  // file, no copy, no limit, in chunks of about CHUNK_BYTES so that each part saved or turned into
  // CSV stays small.
  static ofCapture(capture) {
    const store = new CaptureStore(Infinity);
    for (const { openedAtMillis, bytes } of capture.segments) {
      const chunks = [];
      for (let start = 0; start < bytes.byteLength;) {
        let end = start;
        let records = 0;
        while (end < bytes.byteLength && end - start < CHUNK_BYTES) {
          end += recordLength(bytes[end]);
          records++;
        }
        chunks.push({ bytes: bytes.subarray(start, end), filled: end - start, records });
        store.bytes += end - start;
        store.records += records;
        start = end;
      }
      store.segmentList.push({ openedAtMillis, chunks });
    }
    return store;
  }

  clear() {
    this.segmentList = []; // {openedAtMillis, chunks: [{bytes, filled, records}]}
    this.bytes = 0;
    this.records = 0;
    this.droppedBytes = 0;
    this.droppedRecords = 0;
  }

  // A new connection: the records that follow are its own.
  startSegment(openedAtMillis = 0) {
    this.segmentList.push({ openedAtMillis, chunks: [] });
  }

  // One record, or `records` whole records back to back, to the current segment.
  append(bytes, records = 1) {
    if (this.segmentList.length === 0) this.startSegment();
    const { chunks } = this.segmentList[this.segmentList.length - 1];
    let chunk = chunks[chunks.length - 1];
    if (!chunk || chunk.filled + bytes.byteLength > chunk.bytes.byteLength) {
      const size = Math.max(CHUNK_BYTES, bytes.byteLength);
      // Room for the whole new chunk, since it fills up before the next check.
      while (this.bytes > 0 && this.bytes + size > this.limitBytes) this.dropOldest();
      chunk = { bytes: new Uint8Array(size), filled: 0, records: 0 };
      chunks.push(chunk);
    }
    chunk.bytes.set(bytes, chunk.filled);
    chunk.filled += bytes.byteLength;
    chunk.records += records;
    this.bytes += bytes.byteLength;
    this.records += records;
  }

  dropOldest() {
    const segment = this.segmentList.find((s) => s.chunks.length > 0);
    const oldest = segment.chunks.shift();
    this.bytes -= oldest.filled;
    this.records -= oldest.records;
    this.droppedBytes += oldest.filled;
    this.droppedRecords += oldest.records;
    this.segmentList = this.segmentList.filter((s, i) => s.chunks.length > 0 || i === this.segmentList.length - 1);
  }

  // [{openedAtMillis, parts}]: each segment's records back to back, as views into the chunks
  // as they are now (later records are not in them).
  segments() {
    return this.segmentList.map(({ openedAtMillis, chunks }) => ({
      openedAtMillis,
      parts: chunks.map((chunk) => chunk.bytes.subarray(0, chunk.filled)),
    }));
  }
}
