import { test } from 'node:test';
import assert from 'node:assert/strict';

import { deviceName, parseDeviceTable } from '../../viewer/decode/device_table.js';

test('a device is named by number until Windows has named it; tables from before name every device', () => {
  const devices = parseDeviceTable(JSON.stringify({
    devices: [
      { number: 1, path: '\\\\?\\HID#VID_046D&PID_C08B#7&1b2c', vendor_id: 0x046d, product_id: 0xc08b, product: 'G502 HERO Gaming Mouse', connected: true },
      { number: 2, path: '\\\\?\\HID#VID_845E&PID_0001#0', vendor_id: 0x845e, product_id: 1, product: null, connected: false, name_known: true, name_pending: false },
      { number: 3, path: '', vendor_id: null, product_id: null, product: null, connected: true, name_known: false, name_pending: true },
      { number: 4, path: '', vendor_id: null, product_id: null, product: null, connected: true, name_known: false, name_pending: false },
    ],
  }));
  assert.deepEqual(devices.map((d) => [d.nameKnown, d.namePending]), [[true, false], [true, false], [false, true], [false, false]]);
  const cases = [
    [0, 'no device named (injected input)'],
    [1, 'G502 HERO Gaming Mouse (046D:C08B)'],
    [2, 'device 2 (845E:0001)'],
    [3, 'device 3 (name not yet known)'],
    [4, 'device 4 (Windows gave no name)'],
    [5, 'device 5'],
  ];
  for (const [number, name] of cases) assert.equal(deviceName(number, devices), name);
});
