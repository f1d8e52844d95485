import assert from 'node:assert/strict';
import { test } from 'node:test';

import { CSV_HEADER, CaptureStore, csvText, rawCaptureParts, readRawCapture } from '../../viewer/capture.js';
import { encodeRecord } from '../../viewer/records.js';

const concat = (parts) => {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.byteLength, 0));
  let at = 0;
  for (const p of parts) { out.set(p, at); at += p.byteLength; }
  return out;
};

// Rebuilds records from CSV rows: if any field were missing or rounded, the bytes would differ.
const recordsFromCsv = (text) => text.trim().split('\n').slice(1).map((row) => {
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

test('a raw capture reads back as the same records, byte for byte', () => {
  const store = new CaptureStore();
  for (const record of sample) store.append(record);
  const file = concat(rawCaptureParts(store.parts()));
  assert.equal(new TextDecoder().decode(file.subarray(0, 18)), 'vantrel-capture/1\n');
  assert.deepEqual(readRawCapture(file.buffer), sample);
  assert.deepEqual(readRawCapture(concat(rawCaptureParts([]))), []);
});

test('a file that is not a readable capture is refused with the reason', () => {
  const body = concat(sample);
  const cases = [
    { bytes: body, error: /not a vantrel-capture file/ },
    { bytes: new Uint8Array(0), error: /not a vantrel-capture file/ },
    { bytes: concat([new TextEncoder().encode('vantrel-capture/2\n'), body]), error: /version 2 cannot be read here/ },
    { bytes: concat([new TextEncoder().encode('vantrel-capture/1\n'), body.subarray(0, body.length - 3)]), error: /cut short/ },
  ];
  for (const { bytes, error } of cases) assert.throws(() => readRawCapture(bytes), error);
});

test('the store keeps whole consecutive records, dropping the oldest when full', () => {
  const store = new CaptureStore(2 << 20); // two chunks
  const records = [];
  for (let i = 0; i < 80_000; i++) records.push(encodeRecord(i % 10 ? { tag: 4, deltaNanos: i, timeMillis: i } : { tag: 0, deltaNanos: i }));
  // One at a time, and in batches of 50 records back to back, as the page takes them in.
  const batched = new CaptureStore(2 << 20);
  for (let i = 0; i < records.length; i += 50) batched.append(concat(records.slice(i, i + 50)), records.slice(i, i + 50).length);
  for (const record of records) store.append(record);
  for (const kept of [store, batched].map((s) => readRawCapture(concat(rawCaptureParts(s.parts()))))) {
    assert.ok(kept.length > 40_000, `${kept.length} records`);
    assert.deepEqual(kept, records.slice(records.length - kept.length));
  }
  assert.equal(readRawCapture(concat(rawCaptureParts(store.parts()))).length, store.records);
  assert.equal(readRawCapture(concat(rawCaptureParts(batched.parts()))).length, batched.records);
  assert.ok(store.bytes <= 2 << 20 && batched.bytes <= 2 << 20, `${store.bytes} and ${batched.bytes} bytes`);
});

test('CSV: one row per record, every field, both kinds on one reconstructed time axis', () => {
  const text = csvText(sample);
  const rows = text.trim().split('\n');
  assert.equal(rows[0], CSV_HEADER);
  assert.deepEqual(recordsFromCsv(text), sample);
  // Frames at 16 and 32 ms on their clock, mice at 20, 21 and 21 ms on theirs. The second mouse
  // came before the second frame and the third after it, at the same instant: that pins the
  // mouse clock at 11 ms behind the frame clock.
  const times = rows.slice(1).map((row) => Number(row.split(',')[3]));
  assert.deepEqual(times, [0, 15_000_000, 16_000_000, 16_000_000, 16_000_000]);
});
