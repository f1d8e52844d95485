// The device table: which device number is which mouse, as the program's /devices.json gives it
// and as a version 3 capture keeps it:
//   {"devices": [{"number", "path", "vendor_id", "product_id", "product", "connected", "name_known",
//   "name_pending"}, ...]}
// A device is numbered as soon as it reports and named when Windows answers: until then
// "name_known" is false (and "name_pending" true while the program still asks). Tables from before
// these two fields name every device. Pure.

const isOptionalFlag = (value) => value === undefined || typeof value === 'boolean';
const isId = (value) => value === null || (Number.isInteger(value) && value >= 0 && value <= 0xffff);

// The devices of a table's JSON text, checked: an Error saying what is wrong otherwise.
export function parseDeviceTable(text) {
  let table;
  try {
    table = JSON.parse(text);
  } catch (error) {
    throw new Error(`not JSON (${error.message})`);
  }
  if (table === null || typeof table !== 'object' || !Array.isArray(table.devices)) throw new Error('no "devices" list');
  return table.devices.map((device, i) => {
    const ok = device !== null && typeof device === 'object'
      && Number.isInteger(device.number) && device.number >= 1 && device.number <= 0xffff
      && typeof device.path === 'string' && isId(device.vendor_id) && isId(device.product_id)
      && (device.product === null || typeof device.product === 'string') && typeof device.connected === 'boolean'
      && isOptionalFlag(device.name_known) && isOptionalFlag(device.name_pending);
    if (!ok) throw new Error(`device ${i} is not {number, path, vendor_id, product_id, product, connected}`);
    const { number, path, vendor_id: vendorId, product_id: productId, product, connected } = device;
    return { number, path, vendorId, productId, product, connected, nameKnown: device.name_known ?? true, namePending: device.name_pending ?? false };
  });
}

// The table's JSON text for devices as parseDeviceTable gives them.
export function deviceTableText(devices) {
  return JSON.stringify({
    devices: devices.map((d) => ({
      number: d.number, path: d.path, vendor_id: d.vendorId, product_id: d.productId, product: d.product, connected: d.connected,
      name_known: d.nameKnown ?? true, name_pending: d.namePending ?? false,
    })),
  });
}

const hex = (id) => id.toString(16).toUpperCase().padStart(4, '0');

// "Wine mouse (845E:0001)", "device 2 (046D:C08B)", "device 3 (name not yet known)", "device 0
// (no device named)".
export function deviceName(number, devices) {
  if (number === 0) return 'no device named (injected input)';
  const device = devices?.find((d) => d.number === number);
  if (device && device.nameKnown === false) return `device ${number} (${device.namePending ? 'name not yet known' : 'Windows gave no name'})`;
  const ids = device && device.vendorId !== null && device.productId !== null ? ` (${hex(device.vendorId)}:${hex(device.productId)})` : '';
  return `${device?.product ?? `device ${number}`}${ids}`;
}
