import assert from 'node:assert/strict';
import { test } from 'node:test';

import { captureParts, deviceTableBlock, readCapture, segmentMark, standStillBlock } from '../../viewer/decode/capture.js';
import { CaptureStore } from '../../viewer/storage/capture_store.js';
import { CSV_HEADER, csvText } from '../../viewer/storage/csv.js';
import { encodeRecord, splitRecords } from '../../viewer/decode/records.js';

const concat = (parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.byteLength; }
  return out;
};
const text = (s) => new TextEncoder().encode(s);
const recordsOf = (segment) => [...splitRecords(segment.bytes)];

// Rebuilds records from CSV rows: if any field were missing or rounded, the bytes would differ.
const recordsFromCsv = (rows) => rows.map((row) => {
  const [kind, tag, delta, , dx, dy, message, mouseData, flags, time, extra] = row.split(',');
  if (kind === 'frame') return encodeRecord({ tag: Number(tag), deltaNanos: Number(delta) });
  return encodeRecord({
    tag: Number(tag), deltaNanos: Number(delta), dx: Number(dx), dy: Number(dy), message: Number(message),
    mouseData: Number(mouseData), flags: Number(flags), timeMillis: Number(time), extraInfo: BigInt(extra),
  });
});

const sample = [
  encodeRecord({ tag: 0, deltaNanos: 16_000_000 }),
  encodeRecord({ tag: 4, deltaNanos: 20_000_000, dx: 0.1, dy: -3, message: 0x0201, mouseData: 0xff880000, flags: 1, timeMillis: 4_000_000_000, extraInfo: 0xffffffffffffffffn }),
  encodeRecord({ tag: 4, deltaNanos: 1_000_000, dx: 1, dy: 0 }),
  encodeRecord({ tag: 0, deltaNanos: 16_000_000 }),
  encodeRecord({ tag: 4, deltaNanos: 0, dx: 2, dy: 2 }),
];
const OPENED = 1_765_000_000_123; // a wall-clock time in ms, past 2^32

test('a capture reads back as its segments, each with its start and its records byte for byte', () => {
  const segments = [
    { openedAtMillis: OPENED, parts: [concat(sample.slice(0, 2)), concat(sample.slice(2))] },
    { openedAtMillis: 0, parts: [] },
    { openedAtMillis: OPENED + 5000, parts: [sample[3]] },
  ];
  const file = concat(captureParts(segments));
  assert.equal(new TextDecoder().decode(file.subarray(0, 18)), 'vantrel-capture/2\n');
  const read = readCapture(file.buffer);
  assert.equal(read.version, 2);
  assert.deepEqual(read.segments.map((s) => [s.openedAtMillis, s.records]), [[OPENED, 5], [0, 0], [OPENED + 5000, 1]]);
  assert.deepEqual(recordsOf(read.segments[0]), sample);
  assert.deepEqual(recordsOf(read.segments[2]), [sample[3]]);
  assert.equal(read.segments[0].bytes.buffer, file.buffer, 'a view into the file, not a copy');
  // Nothing to save is still a file of one empty segment; version 1 is one segment, start unknown.
  assert.deepEqual(readCapture(concat(captureParts([]))).segments.map((s) => [s.openedAtMillis, s.records]), [[0, 0]]);
  const v1 = readCapture(concat([text('vantrel-capture/1\n'), ...sample]));
  assert.equal(v1.version, 1);
  assert.deepEqual(v1.segments.map((s) => [s.openedAtMillis, s.records]), [[0, 5]]);
  assert.deepEqual(recordsOf(v1.segments[0]), sample);
});

test('a file that is not a readable capture is refused with the reason and where', () => {
  const body = concat(sample); // 9 + 41 + 41 + 9 + 41 = 141 bytes
  const v2 = (...parts) => concat([text('vantrel-capture/2\n'), ...parts]);
  const cases = [
    [body, /not a vantrel-capture file/],
    [new Uint8Array(0), /not a vantrel-capture file/],
    [concat([text('vantrel-capture/5\n'), body]), /version 5 cannot be read here \(this page reads versions 1 to 4\)/],
    [v2(), /expected a segment mark at byte 18, found the end of the file/],
    [v2(body), /expected a segment mark at byte 18, found the byte 0/],
    [v2(segmentMark(1), sample[0], Uint8Array.of(7)), /unknown record tag 7 at byte 36/],
    [v2(segmentMark(1), segmentMark(2).subarray(0, 5)), /segment mark at byte 27 is cut short: 5 of 9 bytes/],
    [concat([text('vantrel-capture/1\n'), sample[0], segmentMark(1)]), /unknown record tag 255 at byte 27/],
  ];
  for (const [bytes, error] of cases) assert.throws(() => readCapture(bytes), error, String(error));
});

test('a file whose last record is cut short is read up to it, with a notice; a whole file has none', () => {
  const v2 = (...parts) => concat([text('vantrel-capture/2\n'), ...parts]);
  const whole = readCapture(v2(segmentMark(1), ...sample));
  assert.equal(whole.cutShortAt, null);
  assert.equal(whole.notice, null);
  // Cut inside the last record, and inside the first record of a later segment.
  const cases = [
    [v2(segmentMark(1), concat(sample).subarray(0, 140)), 127, [[1, 4]], '40 of 41 bytes'],
    [v2(segmentMark(1), sample[0], segmentMark(2), sample[1].subarray(0, 1)), 45, [[1, 1], [2, 0]], '1 of 41 bytes'],
  ];
  for (const [bytes, at, segments, part] of cases) {
    const read = readCapture(bytes);
    assert.equal(read.cutShortAt, at);
    assert.equal(read.notice, `the last record, at byte ${at}, is cut short (${part}); the records before it are read`);
    assert.deepEqual(read.segments.map((s) => [s.openedAtMillis, s.records]), segments);
  }
  assert.deepEqual(recordsOf(readCapture(cases[0][0]).segments[0]), sample.slice(0, 4));
});

test('the store keeps whole consecutive records per segment, dropping the oldest when full, and counts what it dropped', () => {
  const records = [];
  for (let i = 0; i < 80_000; i++) records.push(encodeRecord(i % 10 ? { tag: 4, deltaNanos: i, timeMillis: i } : { tag: 0, deltaNanos: i }));
  const bytesOf = (list) => list.reduce((n, r) => n + r.byteLength, 0);
  // One at a time, and in batches of 50 records back to back, as the page takes them in; the
  // first 30,000 in one connection, the rest in the next.
  const single = new CaptureStore(2 << 20);
  const batched = new CaptureStore(2 << 20);
  for (const store of [single, batched]) store.startSegment(OPENED);
  records.forEach((record, i) => {
    if (i === 30_000) single.startSegment(OPENED + 1);
    single.append(record);
  });
  for (let i = 0; i < records.length; i += 50) {
    if (i === 30_000) batched.startSegment(OPENED + 1);
    batched.append(concat(records.slice(i, i + 50)), 50);
  }
  for (const store of [single, batched]) {
    const read = readCapture(concat(captureParts(store.segments())));
    const kept = read.segments.flatMap(recordsOf);
    assert.ok(kept.length > 40_000, `${kept.length} records`);
    assert.deepEqual(kept, records.slice(records.length - kept.length));
    assert.equal(kept.length, store.records);
    assert.equal(store.droppedRecords, records.length - kept.length);
    assert.equal(store.droppedBytes, bytesOf(records) - store.bytes);
    assert.ok(store.bytes <= 2 << 20, `${store.bytes} bytes`);
    // The first connection's records were all dropped, and its segment with them.
    assert.deepEqual(read.segments.map((s) => s.openedAtMillis), [OPENED + 1]);
  }
  // A store of a file holds its segments as they are, in parts of about a MiB, and saves the same
  // file again.
  const long = concat(records.slice(0, 60_000));
  const file = concat(captureParts([{ openedAtMillis: OPENED, parts: [sample[0]] }, { openedAtMillis: 0, parts: [] }, { openedAtMillis: 1, parts: [long] }]));
  const ofFile = CaptureStore.ofCapture(readCapture(file));
  assert.deepEqual(concat(captureParts(ofFile.segments())), file);
  assert.deepEqual(ofFile.segments().map((s) => s.parts.length), [1, 0, 3]);
  assert.equal(ofFile.records, 60_001);
  assert.ok(ofFile.segments()[2].parts.every((part) => part.byteLength <= (1 << 20) + 41 && part.buffer === file.buffer));
  // While both connections' records fit, both segments are kept.
  const roomy = new CaptureStore();
  roomy.startSegment(OPENED);
  roomy.append(sample[0]);
  roomy.startSegment(OPENED + 1);
  roomy.startSegment(OPENED + 2);
  roomy.append(concat(sample.slice(1)), 4);
  assert.deepEqual(roomy.segments().map((s) => [s.openedAtMillis, s.parts.length]), [[OPENED, 1], [OPENED + 1, 0], [OPENED + 2, 1]]);
});

test('CSV: one row per record, every field, both kinds on one time axis, segments one after the other', async () => {
  const first = { openedAtMillis: OPENED, parts: [concat(sample.slice(0, 3)), concat(sample.slice(3))] };
  const second = { openedAtMillis: OPENED + 1000, parts: [concat([sample[3], sample[1], sample[0]])] };
  const rows = (await csvText([first, second])).trim().split('\n');
  assert.equal(rows[0], CSV_HEADER);
  assert.deepEqual(recordsFromCsv(rows.slice(1)), [...sample, sample[3], sample[1], sample[0]]);
  assert.deepEqual(rows.slice(1).map((row) => row.split(',')[11]), ['0', '0', '0', '0', '0', '1', '1', '1']);
  assert.ok(rows.slice(1).every((row) => row.endsWith(',,,,,,')), 'no raw fields in other kinds\' rows');
  // Frames at 0 and 16 ms on their clock, mice at 0, 1 and 1 ms on theirs (each kind's first
  // delta counts from a record never received). The second mouse came before the second frame
  // and the third after it: that puts the mice at 15, 16 and 16 ms. The second connection opened
  // 1 s after the first: its first frame at 1 s, its last 16 ms on, and its mouse between them,
  // at the midpoint.
  const times = rows.slice(1).map((row) => Number(row.split(',')[3]));
  assert.deepEqual(times, [0, 15e6, 16e6, 16e6, 16e6, 1000e6, 1008e6, 1016e6]);
});

const DEVICES = [
  { number: 1, path: '\\\\?\\HID#VID_845E&PID_0001#0&0000&0&0#{378de44c-56ef-11d1-bc8c-00a0c91e6bf6}', vendorId: 0x845e, productId: 1, product: null, connected: true, nameKnown: true, namePending: false },
  { number: 2, path: '\\\\?\\HID#VID_046D&PID_C08B#7&1b2c', vendorId: 0x046d, productId: 0xc08b, product: 'G502 HERO Gaming Mouse', connected: false, nameKnown: true, namePending: false },
  { number: 3, path: '', vendorId: null, productId: null, product: null, connected: true, nameKnown: false, namePending: true },
];
const raw = [
  encodeRecord({ tag: 5, deltaNanos: 5_000_000, device: 1, lastX: 3, lastY: -1 }),
  encodeRecord({ tag: 5, deltaNanos: 125_000, device: 2, lastX: -40000, lastY: 7, buttonFlags: 0x0400, buttonData: -120, rawFlags: 1, extraInformation: 0xfffffffe }),
];

test('version 3 keeps the device table beside the records; versions 1 and 2 still open', () => {
  const segments = [{ openedAtMillis: OPENED, parts: [concat([sample[0], raw[0], sample[1], raw[1]])] }];
  const file = concat(captureParts(segments, DEVICES));
  assert.equal(new TextDecoder().decode(file.subarray(0, 18)), 'vantrel-capture/3\n');
  const read = readCapture(file);
  assert.equal(read.version, 3);
  assert.deepEqual(read.devices, DEVICES);
  assert.deepEqual(recordsOf(read.segments[0]), [sample[0], raw[0], sample[1], raw[1]]);
  // Raw records with no table fetched still make version 3, with an empty table; neither makes 2.
  assert.deepEqual(readCapture(concat(captureParts(segments))).devices, []);
  const plain = readCapture(concat(captureParts([{ openedAtMillis: OPENED, parts: [concat(sample)] }])));
  assert.equal(plain.version, 2);
  assert.equal(plain.devices, null);
  // A table between records, and a later one replacing it; the segment stays one.
  const v3 = concat([text('vantrel-capture/3\n'), segmentMark(OPENED), sample[0], deviceTableBlock(DEVICES.slice(0, 1)), raw[0],
    deviceTableBlock(DEVICES), segmentMark(OPENED + 1), raw[1]]);
  const moved = readCapture(v3);
  assert.deepEqual(moved.devices, DEVICES);
  assert.deepEqual(moved.segments.map((s) => [s.openedAtMillis, s.records]), [[OPENED, 2], [OPENED + 1, 1]]);
  assert.deepEqual(recordsOf(moved.segments[0]), [sample[0], raw[0]]);
});

test('version 4 keeps the times the computer stood still, wherever they come, and the records around them', () => {
  // As a recording writes them: between its passes' records, on the stream's clock and the wall clock.
  const notes = [
    { atUnixMillis: OPENED + 2_000, atStreamNanos: 2_000_123_456, millis: 51.234567 },
    { atUnixMillis: OPENED + 9_000, atStreamNanos: 9_000_000_001, millis: 4.000001 },
  ];
  const v4 = (...parts) => concat([text('vantrel-capture/4\n'), ...parts]);
  const recorded = readCapture(v4(segmentMark(OPENED), sample[0], raw[0], standStillBlock(notes[0]), sample[1],
    standStillBlock(notes[1]), raw[1]));
  assert.equal(recorded.version, 4);
  assert.deepEqual(recorded.stoodStill, notes);
  assert.equal(recorded.devices, null);
  assert.deepEqual(recorded.segments.map((s) => [s.openedAtMillis, s.records]), [[OPENED, 4]]);
  assert.deepEqual(recordsOf(recorded.segments[0]), [sample[0], raw[0], sample[1], raw[1]]);
  // Saved by the page: after the header and the device table; without notes, the version as before.
  const segments = [{ openedAtMillis: OPENED, parts: [concat([sample[0], raw[0]])] }];
  const saved = readCapture(concat(captureParts(segments, DEVICES, notes)));
  assert.equal(saved.version, 4);
  assert.deepEqual([saved.devices, saved.stoodStill], [DEVICES, notes]);
  assert.equal(readCapture(concat(captureParts(segments, DEVICES))).version, 3);
  assert.deepEqual(readCapture(concat(captureParts(segments, DEVICES))).stoodStill, []);
  // A note cut short at the end is the file's end; before any segment, or before version 4, it is refused.
  const cut = readCapture(v4(segmentMark(OPENED), sample[0], standStillBlock(notes[0]).subarray(0, 10)));
  assert.deepEqual([cut.cutShortAt, cut.stoodStill, cut.segments[0].records], [36, [], 1]);
  assert.match(cut.notice, /the last stand-still note, at byte 36, is cut short \(10 of 25 bytes\)/);
  assert.throws(() => readCapture(v4(standStillBlock(notes[0]).subarray(0, 3))), /stand-still note at byte 18 is cut short: 3 of 25 bytes/);
  assert.throws(() => readCapture(concat([text('vantrel-capture/3\n'), segmentMark(1), standStillBlock(notes[0])])), /unknown record tag 253 at byte 27/);
});

test('a damaged device table is refused with where it starts', () => {
  const table = (json) => {
    const bytes = text(json);
    const block = new Uint8Array(5 + bytes.byteLength);
    block[0] = 0xfe;
    new DataView(block.buffer).setUint32(1, bytes.byteLength);
    block.set(bytes, 5);
    return block;
  };
  const v3 = (...parts) => concat([text('vantrel-capture/3\n'), segmentMark(1), sample[0], ...parts]);
  const good = deviceTableBlock(DEVICES);
  const cases = [
    [v3(good.subarray(0, 3)), /device table at byte 36 is cut short: 3 of 5 bytes of its head/],
    [v3(good.subarray(0, good.byteLength - 1)), new RegExp(`device table at byte 36 is cut short: ${good.byteLength - 6} of ${good.byteLength - 5} bytes`)],
    [v3(table('{"devices":[')), /device table at byte 36 is damaged: not JSON/],
    [v3(table('[]')), /device table at byte 36 is damaged: no "devices" list/],
    [v3(table('{"devices":[{"number":0,"path":"","vendor_id":null,"product_id":null,"product":null,"connected":true}]}')), /device table at byte 36 is damaged: device 0 is not/],
    [v3(table('{"devices":[{"number":1,"path":"p","vendor_id":65536,"product_id":null,"product":null,"connected":true}]}')), /damaged: device 0 is not/],
    [v3(table('{"devices":[{"number":1,"path":"p","vendor_id":1,"product_id":2,"product":null}]}')), /damaged: device 0 is not/],
    [v3(table('{"devices":[{"number":1,"path":"","vendor_id":null,"product_id":null,"product":null,"connected":true,"name_known":0}]}')), /damaged: device 0 is not/],
    [v3(Uint8Array.of(0xfe, 0, 0, 0, 1, 0xff)), /device table at byte 36 is damaged: not UTF-8/],
    // Only version 3 knows the table's mark.
    [concat([text('vantrel-capture/2\n'), segmentMark(1), good]), /unknown record tag 254 at byte 27/],
  ];
  for (const [bytes, error] of cases) assert.throws(() => readCapture(bytes), error, String(error));
  // A raw record cut short at the end is the file's end, not damage.
  assert.match(readCapture(v3(raw[0].subarray(0, 28))).notice, /the last record, at byte 36, is cut short \(28 of 29 bytes\)/);
});

test('CSV: a raw report\'s own fields in the columns after the segment', async () => {
  const rows = (await csvText([{ openedAtMillis: OPENED, parts: [concat([sample[0], raw[0], sample[3], raw[1]])] }])).trim().split('\n');
  assert.deepEqual(rows.slice(1).map((row) => row.split(',')[0]), ['frame', 'raw', 'frame', 'raw']);
  // Counted from the frame just before the first raw report: at 0, then 125 µs on.
  assert.equal(rows[2], 'raw,5,5000000,0,,,,,,,,0,1,0,3,-1,0,0,0');
  assert.equal(rows[4], 'raw,5,125000,125000,,,,,,,,0,2,1,-40000,7,1024,-120,4294967294');
});
