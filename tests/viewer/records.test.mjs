import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  FRAME_TAG, MOUSE_TAG, RAW_MOUSE_TAG, RecordError, checkRecord, decodeColumns, decodeRecord, encodeRecord, splitRecords, wheelDelta,
} from '../../viewer/decode/records.js';

const hex = (text) => Uint8Array.from(text.trim().split(/\s+/), (b) => parseInt(b, 16));

test('the README example: a move 3 right and 2 up, 8 ms after the previous mouse event', () => {
  const bytes = hex(`04 00 00 00 00 00 7A 12 00 40 40 00 00 C0 00 00 00 00 00 02 00
                     00 00 00 00 00 00 00 01 00 00 04 D2 00 00 00 00 00 00 00 2A`);
  assert.deepEqual(decodeRecord(bytes), {
    tag: MOUSE_TAG, deltaNanos: 8_000_000, dx: 3, dy: -2, message: 0x0200,
    mouseData: 0, flags: 1, timeMillis: 1234, extraInfo: 42n,
  });
});

test('RawMouseRecords as the program builds them: signed counts and wheel delta, unsigned the rest', () => {
  const cases = [
    ['05 00 00 00 00 00 0F 42 40 00 01 00 00 00 00 00 03 FF FF FF FE 00 00 00 00 00 00 00 00',
      { deltaNanos: 1_000_000, device: 1, rawFlags: 0, lastX: 3, lastY: -2, buttonFlags: 0, buttonData: 0, extraInformation: 0 }],
    ['05 00 00 00 00 00 01 E8 48 00 00 00 00 00 00 00 00 00 00 00 00 04 00 FF 88 00 00 00 00',
      { deltaNanos: 125_000, device: 0, rawFlags: 0, lastX: 0, lastY: 0, buttonFlags: 0x0400, buttonData: -120, extraInformation: 0 }],
    ['05 FF FF FF FF FF FF FF FF FF FE 00 01 00 00 FF FF 80 00 00 00 00 01 00 78 89 AB CD EF',
      { deltaNanos: 2 ** 64 - 1, device: 0xfffe, rawFlags: 1, lastX: 65535, lastY: -(2 ** 31), buttonFlags: 1, buttonData: 120, extraInformation: 0x89abcdef }],
  ];
  for (const [bytes, fields] of cases) {
    const decoded = decodeRecord(hex(bytes));
    assert.deepEqual({ ...decoded, deltaNanos: Number(decoded.deltaNanos) }, { tag: RAW_MOUSE_TAG, ...fields }, bytes);
    if (fields.deltaNanos < 2 ** 53) assert.deepEqual(encodeRecord(decoded), hex(bytes));
    const columns = decodeColumns(Uint8Array.of(...hex('00 00 00 00 00 00 00 00 01'), ...hex(bytes)));
    assert.deepEqual([columns.tag[1], columns.device[1], columns.lastX[1], columns.lastY[1], columns.buttonFlags[1], columns.buttonData[1]],
      [RAW_MOUSE_TAG, fields.device, fields.lastX, fields.lastY, fields.buttonFlags, fields.buttonData]);
  }
  assert.throws(() => checkRecord(hex(cases[0][0]).subarray(0, 28)), /RawMouseRecord \(tag 5\) must be 29 bytes, got 28/);
});

test('a FrameRecord, and fields at the ends of their ranges', () => {
  assert.deepEqual(decodeRecord(hex('00 00 00 00 00 00 FE 50 2A')), { tag: FRAME_TAG, deltaNanos: 16_666_666 });
  // Above 32 bits the delta must still be exact: 100 days in nanoseconds.
  assert.equal(decodeRecord(encodeRecord({ tag: 0, deltaNanos: 8_640_000_000_000_000 })).deltaNanos, 8_640_000_000_000_000);
  const edge = decodeRecord(encodeRecord({
    tag: 4, deltaNanos: 0, dx: 0.1, dy: -65536.5, message: 0x020a, mouseData: 0xff880000,
    flags: 0xffffffff, timeMillis: 0xffffffff, extraInfo: 0xffffffffffffffffn,
  }));
  assert.equal(edge.dx, Math.fround(0.1));
  assert.equal(edge.dy, -65536.5);
  assert.equal(wheelDelta(edge.mouseData), -120);
  assert.equal(wheelDelta(0x00780000), 120);
  assert.equal(edge.flags, 0xffffffff);
  assert.equal(edge.timeMillis, 0xffffffff);
  assert.equal(edge.extraInfo, 0xffffffffffffffffn);
});

test('decodes from any view of the bytes, not only from offset 0 of a buffer', () => {
  const backing = new Uint8Array(20);
  backing.set(hex('00 00 00 00 00 00 00 00 07'), 5);
  assert.equal(decodeRecord(backing.subarray(5, 14)).deltaNanos, 7);
  assert.equal(decodeRecord(new DataView(backing.buffer, 5, 9)).deltaNanos, 7);
});

test('a message of the wrong length or with an unknown tag is refused, never decoded shifted', () => {
  const mouse = encodeRecord({ tag: 4, deltaNanos: 1 });
  const cases = [
    { bytes: new Uint8Array(0), error: /empty message/ },
    { bytes: hex('01 00 00 00 00 00 00 00 00'), error: /unknown record tag 1 in a 9-byte message/ },
    { bytes: hex('FF'), error: /unknown record tag 255/ },
    { bytes: mouse.subarray(0, 9), error: /MouseRecord \(tag 4\) must be 41 bytes, got 9/ },
    { bytes: mouse.subarray(0, 40), error: /must be 41 bytes, got 40/ },
    { bytes: Uint8Array.of(...mouse, 0), error: /must be 41 bytes, got 42/ },
    { bytes: hex('00 00 00 00 00 00 00 00'), error: /FrameRecord \(tag 0\) must be 9 bytes, got 8/ },
    { bytes: Uint8Array.of(0, ...mouse.subarray(1)), error: /FrameRecord \(tag 0\) must be 9 bytes, got 41/ },
  ];
  for (const { bytes, error } of cases) {
    assert.throws(() => decodeRecord(bytes), (e) => e instanceof RecordError && error.test(e.message), error.source);
    assert.throws(() => checkRecord(bytes), (e) => e instanceof RecordError && error.test(e.message), error.source);
  }
});

test('records laid back to back split at their own lengths; damage is reported at its offset', () => {
  const frame = encodeRecord({ tag: 0, deltaNanos: 5 });
  const mouse = encodeRecord({ tag: 4, deltaNanos: 6, dx: 2 });
  const both = Uint8Array.of(...frame, ...mouse, ...frame);
  assert.deepEqual([...splitRecords(both)].map((r) => decodeRecord(r).deltaNanos), [5, 6, 5]);
  assert.deepEqual([...splitRecords(new Uint8Array(0))], []);
  assert.throws(() => [...splitRecords(both.subarray(0, both.length - 1))], /record at byte 50 is cut short: 8 of 9 bytes/);
  assert.throws(() => [...splitRecords(Uint8Array.of(...frame, 7, ...frame))], /unknown record tag 7 at byte 9/);
});

test('records back to back decode into columns with the fields each decodes to alone', () => {
  const records = [
    encodeRecord({ tag: 4, deltaNanos: 8_640_000_000_000_000, dx: 0.1, dy: -3, message: 0x0201, mouseData: 0xff880000, flags: 1 }),
    encodeRecord({ tag: 0, deltaNanos: 16_666_666 }),
    encodeRecord({ tag: 4, deltaNanos: 0, dx: -65536.5, dy: 2, message: 0x020a, mouseData: 0x00780000, flags: 0xffffffff }),
  ];
  const columns = decodeColumns(Uint8Array.of(...records.flatMap((r) => [...r])));
  assert.equal(columns.count, 3);
  records.map((r) => decodeRecord(r)).forEach((alone, i) => {
    const fields = { tag: columns.tag[i], deltaNanos: columns.deltaNanos[i] };
    if (alone.tag === MOUSE_TAG) {
      Object.assign(fields, { dx: columns.dx[i], dy: columns.dy[i], message: columns.message[i], mouseData: columns.mouseData[i], flags: columns.flags[i] });
    }
    const { timeMillis, extraInfo, ...expected } = alone;
    assert.deepEqual(fields, expected, `record ${i}`);
  });
  assert.equal(decodeColumns(new Uint8Array(0)).count, 0);
  assert.throws(() => decodeColumns(records[0].subarray(0, 40)), /no whole record at byte 0/);
  assert.throws(() => decodeColumns(Uint8Array.of(...records[1], 7)), /no whole record at byte 9/);
});
