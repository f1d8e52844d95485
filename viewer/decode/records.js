// The record layout: the only module that knows where each field sits. Everything is big-endian;
// dx and dy are binary32 bit patterns. A message of the wrong length or with an unknown tag is an
// error, never decoded at a shifted offset.

export const FRAME_TAG = 0;
export const MOUSE_TAG = 4;
export const RAW_MOUSE_TAG = 5;
export const FRAME_BYTES = 9;
export const MOUSE_BYTES = 41;
export const RAW_MOUSE_BYTES = 29;

export const WM_MOUSEMOVE = 0x0200;
export const WM_LBUTTONDOWN = 0x0201;
export const WM_LBUTTONUP = 0x0202;
export const WM_MOUSEWHEEL = 0x020a;
export const WM_MOUSEHWHEEL = 0x020e;
export const LLMHF_INJECTED = 1;
export const RI_MOUSE_LEFT_BUTTON_DOWN = 0x0001;
export const RI_MOUSE_WHEEL = 0x0400;

const TAG_OFFSET = 0;
const DELTA_OFFSET = 1;
const DX_OFFSET = 9;
const DY_OFFSET = 13;
const MESSAGE_OFFSET = 17;
const MOUSE_DATA_OFFSET = 21;
const FLAGS_OFFSET = 25;
const TIME_OFFSET = 29;
const EXTRA_INFO_OFFSET = 33;
// RawMouseRecord: one Raw Input report.
const DEVICE_OFFSET = 9;
const RAW_FLAGS_OFFSET = 11;
const LAST_X_OFFSET = 13;
const LAST_Y_OFFSET = 17;
const BUTTON_FLAGS_OFFSET = 21;
const BUTTON_DATA_OFFSET = 23;
const RAW_EXTRA_OFFSET = 25;

const TWO_TO_32 = 4294967296;

export class RecordError extends Error {
  constructor(message) {
    super(message);
    this.name = 'RecordError';
  }
}

export function recordLength(tag) {
  if (tag === FRAME_TAG) return FRAME_BYTES;
  if (tag === MOUSE_TAG) return MOUSE_BYTES;
  if (tag === RAW_MOUSE_TAG) return RAW_MOUSE_BYTES;
  return undefined;
}

const KIND_NAMES = { [FRAME_TAG]: 'FrameRecord', [MOUSE_TAG]: 'MouseRecord', [RAW_MOUSE_TAG]: 'RawMouseRecord' };

// Exact below 2^53 ns (104 days): enough for any delta this program sends.
function readNanos(view, offset) {
  return view.getUint32(offset) * TWO_TO_32 + view.getUint32(offset + 4);
}

function asView(bytes) {
  if (bytes instanceof DataView) return bytes;
  if (bytes instanceof ArrayBuffer) return new DataView(bytes);
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
}

function hexPrefix(view) {
  const shown = Math.min(view.byteLength, 12);
  let text = '';
  for (let i = 0; i < shown; i++) text += view.getUint8(i).toString(16).padStart(2, '0');
  return view.byteLength > shown ? `${text}...` : text;
}

// The tag of a message that is exactly one record; a RecordError saying what is wrong otherwise.
function checkedTag(view) {
  if (view.byteLength === 0) throw new RecordError('empty message: a record is at least 9 bytes');
  const tag = view.getUint8(TAG_OFFSET);
  const expected = recordLength(tag);
  if (expected === undefined) {
    throw new RecordError(`unknown record tag ${tag} in a ${view.byteLength}-byte message (${hexPrefix(view)})`);
  }
  if (view.byteLength !== expected) {
    throw new RecordError(`${KIND_NAMES[tag]} (tag ${tag}) must be ${expected} bytes, got ${view.byteLength} (${hexPrefix(view)})`);
  }
  return tag;
}

// Throws the RecordError decodeRecord would, without decoding.
export function checkRecord(bytes) {
  checkedTag(asView(bytes));
}

// One record from exactly its own bytes (an ArrayBuffer, a typed array or a DataView).
// Frame: {tag, deltaNanos}. Mouse: also dx, dy, message, mouseData, flags, timeMillis, and
// extraInfo as a BigInt (all 64 bits kept). Raw mouse: also device (0: none named), rawFlags
// (usFlags), lastX, lastY, buttonFlags, buttonData (signed: the wheel's delta) and extraInformation.
export function decodeRecord(bytes) {
  const view = asView(bytes);
  const tag = checkedTag(view);
  const deltaNanos = readNanos(view, DELTA_OFFSET);
  if (tag === FRAME_TAG) return { tag, deltaNanos };
  if (tag === RAW_MOUSE_TAG) {
    return {
      tag,
      deltaNanos,
      device: view.getUint16(DEVICE_OFFSET),
      rawFlags: view.getUint16(RAW_FLAGS_OFFSET),
      lastX: view.getInt32(LAST_X_OFFSET),
      lastY: view.getInt32(LAST_Y_OFFSET),
      buttonFlags: view.getUint16(BUTTON_FLAGS_OFFSET),
      buttonData: view.getInt16(BUTTON_DATA_OFFSET),
      extraInformation: view.getUint32(RAW_EXTRA_OFFSET),
    };
  }
  return {
    tag,
    deltaNanos,
    dx: view.getFloat32(DX_OFFSET),
    dy: view.getFloat32(DY_OFFSET),
    message: view.getUint32(MESSAGE_OFFSET),
    mouseData: view.getUint32(MOUSE_DATA_OFFSET),
    flags: view.getUint32(FLAGS_OFFSET),
    timeMillis: view.getUint32(TIME_OFFSET),
    extraInfo: view.getBigUint64(EXTRA_INFO_OFFSET),
  };
}

// The records of a byte stream laid back to back (a capture file's body), in order. A truncated
// last record or an unknown tag stops the split with an error naming the offset.
export function* splitRecords(bytes) {
  const view = asView(bytes);
  let offset = 0;
  while (offset < view.byteLength) {
    const tag = view.getUint8(offset);
    const length = recordLength(tag);
    if (length === undefined) throw new RecordError(`unknown record tag ${tag} at byte ${offset}`);
    if (offset + length > view.byteLength) {
      throw new RecordError(`record at byte ${offset} is cut short: ${view.byteLength - offset} of ${length} bytes`);
    }
    yield new Uint8Array(view.buffer, view.byteOffset + offset, length);
    offset += length;
  }
}

// Checked records laid back to back, decoded into columns: one typed array per field the page
// uses (extraInfo is left out), so that thousands of records cost no object each and the columns
// can be handed between threads. A record's fields of other kinds are 0.
export function decodeColumns(bytes) {
  const view = asView(bytes);
  let count = 0;
  for (let offset = 0; offset < view.byteLength; count++) {
    const length = recordLength(view.getUint8(offset));
    if (length === undefined || offset + length > view.byteLength) throw new RecordError(`no whole record at byte ${offset}`);
    offset += length;
  }
  const columns = {
    count,
    tag: new Uint8Array(count),
    deltaNanos: new Float64Array(count),
    dx: new Float32Array(count),
    dy: new Float32Array(count),
    message: new Uint32Array(count),
    mouseData: new Uint32Array(count),
    flags: new Uint32Array(count),
    device: new Uint16Array(count),
    lastX: new Int32Array(count),
    lastY: new Int32Array(count),
    buttonFlags: new Uint16Array(count),
    buttonData: new Int16Array(count),
  };
  let offset = 0;
  for (let i = 0; i < count; i++) {
    const tag = view.getUint8(offset + TAG_OFFSET);
    columns.tag[i] = tag;
    columns.deltaNanos[i] = readNanos(view, offset + DELTA_OFFSET);
    if (tag === MOUSE_TAG) {
      columns.dx[i] = view.getFloat32(offset + DX_OFFSET);
      columns.dy[i] = view.getFloat32(offset + DY_OFFSET);
      columns.message[i] = view.getUint32(offset + MESSAGE_OFFSET);
      columns.mouseData[i] = view.getUint32(offset + MOUSE_DATA_OFFSET);
      columns.flags[i] = view.getUint32(offset + FLAGS_OFFSET);
    } else if (tag === RAW_MOUSE_TAG) {
      columns.device[i] = view.getUint16(offset + DEVICE_OFFSET);
      columns.lastX[i] = view.getInt32(offset + LAST_X_OFFSET);
      columns.lastY[i] = view.getInt32(offset + LAST_Y_OFFSET);
      columns.buttonFlags[i] = view.getUint16(offset + BUTTON_FLAGS_OFFSET);
      columns.buttonData[i] = view.getInt16(offset + BUTTON_DATA_OFFSET);
    }
    offset += recordLength(tag);
  }
  return columns;
}

// The buffers behind decodeColumns' arrays, for postMessage's transfer list.
export function columnBuffers(columns) {
  return [columns.tag, columns.deltaNanos, columns.dx, columns.dy, columns.message, columns.mouseData, columns.flags,
    columns.device, columns.lastX, columns.lastY, columns.buttonFlags, columns.buttonData].map((array) => array.buffer);
}

// The inverse of decodeRecord, for captures made by hand (tests, the benchmark's feed).
export function encodeRecord(record) {
  const length = recordLength(record.tag);
  if (length === undefined) throw new RecordError(`unknown record tag ${record.tag}`);
  const bytes = new Uint8Array(length);
  const view = new DataView(bytes.buffer);
  view.setUint8(TAG_OFFSET, record.tag);
  const delta = BigInt(record.deltaNanos);
  view.setBigUint64(DELTA_OFFSET, delta);
  if (record.tag === MOUSE_TAG) {
    view.setFloat32(DX_OFFSET, record.dx ?? 0);
    view.setFloat32(DY_OFFSET, record.dy ?? 0);
    view.setUint32(MESSAGE_OFFSET, record.message ?? WM_MOUSEMOVE);
    view.setUint32(MOUSE_DATA_OFFSET, record.mouseData ?? 0);
    view.setUint32(FLAGS_OFFSET, record.flags ?? 0);
    view.setUint32(TIME_OFFSET, record.timeMillis ?? 0);
    view.setBigUint64(EXTRA_INFO_OFFSET, BigInt(record.extraInfo ?? 0));
  } else if (record.tag === RAW_MOUSE_TAG) {
    view.setUint16(DEVICE_OFFSET, record.device ?? 0);
    view.setUint16(RAW_FLAGS_OFFSET, record.rawFlags ?? 0);
    view.setInt32(LAST_X_OFFSET, record.lastX ?? 0);
    view.setInt32(LAST_Y_OFFSET, record.lastY ?? 0);
    view.setUint16(BUTTON_FLAGS_OFFSET, record.buttonFlags ?? 0);
    view.setInt16(BUTTON_DATA_OFFSET, record.buttonData ?? 0);
    view.setUint32(RAW_EXTRA_OFFSET, record.extraInformation ?? 0);
  }
  return bytes;
}

// The signed wheel delta from mouseData's high word (120 per notch).
export function wheelDelta(mouseData) {
  return (mouseData >>> 16) << 16 >> 16;
}
