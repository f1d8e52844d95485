import assert from 'node:assert/strict';
import { test } from 'node:test';

import { HOLD_MILLIS, StatusNotices } from '../../viewer/views/status_notices.js';

const T = 1_765_000_000_000;
const timeOfDay = (unixMillis) => `t+${(unixMillis - T) / 1000}`;
const quiet = { hook_reinstalls: [], accepting_paused: null, recording: null, admin_focus: false, records_dropped: { no_client: 5, client_queue_bound: 0, hand_off_full: { frame: 0, mouse: 0 } } };

test('each cause is said in words while it lasts, and goes when it goes', () => {
  const notices = new StatusNotices(timeOfDay);
  const cases = [
    ['nothing to say, records nobody received included', 0, quiet, []],
    ['a reinstall', 2000, { ...quiet, hook_reinstalls: [{ at_unix_ms: T + 1500, at_stream_nanos: 9e9, silent_ms: 1400 }] },
      ['The mouse hook was silent for 1.4 s while the cursor moved; Windows had removed it and vantrel installed it again at t+1.5']],
    ['the reinstall is said until it is old', 1500 + HOLD_MILLIS, { ...quiet, hook_reinstalls: [{ at_unix_ms: T + 1500, at_stream_nanos: 9e9, silent_ms: 1400 }] }, []],
    ['administrator focus, accepting paused, recording', 70_000, {
      ...quiet,
      admin_focus: true,
      accepting_paused: { since_unix_ms: T + 69_000, reason: 'Too many open files' },
      recording: { file: 'C:\\runs\\a.vcap', bytes: 3 * (1 << 20), since_unix_ms: T + 10_000 },
    }, [
      'An administrator window has focus: Windows shows vantrel no mouse events until it loses focus',
      'Accepting connections failed: Too many open files (since t+69)',
      'Recording to C:\\runs\\a.vcap since t+10, 3.0 MiB so far',
    ]],
    ['their causes gone', 71_000, quiet, []],
    ['records dropped at a client\'s bound and at the hand-off, each said with what grew', 72_000,
      { ...quiet, records_dropped: { no_client: 9, client_queue_bound: 262_145, hand_off_full: { frame: 0, mouse: 12 } } }, [
        'Records dropped: a client fell too far behind and was dropped with 262,145 records it was never sent (at t+72)',
        'Records dropped: the program could not keep up and lost 12 records before sending them (at t+72; since it started: 12 mouse)',
      ]],
    ['said for a while after', 72_000 + HOLD_MILLIS - 1, { ...quiet, records_dropped: { client_queue_bound: 262_145, hand_off_full: { frame: 0, mouse: 12 } } }, [
      'Records dropped: a client fell too far behind and was dropped with 262,145 records it was never sent (at t+72)',
      'Records dropped: the program could not keep up and lost 12 records before sending them (at t+72; since it started: 12 mouse)',
    ]],
    ['then gone', 72_000 + HOLD_MILLIS, { ...quiet, records_dropped: { client_queue_bound: 262_145, hand_off_full: { frame: 0, mouse: 12 } } }, []],
    ['where the hand-off drops fell: the latest run of each kind in the last minute', 200_000, {
      ...quiet,
      hand_off_drop_runs: [
        { kind: 'mouse', records: 40, at_unix_ms: T + 139_999, since_stream_nanos: 1e9, at_stream_nanos: 1.01e9 },
        { kind: 'frame', records: 1, at_unix_ms: T + 150_000, since_stream_nanos: 2e9, at_stream_nanos: 2.0139e9 },
        { kind: 'mouse', records: 3, at_unix_ms: T + 199_000, since_stream_nanos: 3e9, at_stream_nanos: 3.0005e9 },
        { kind: 'raw_mouse', records: 5, at_unix_ms: T + 199_100, since_stream_nanos: 4e9, at_stream_nanos: 4.0008e9 },
        { kind: 'mouse', records: 1_200, at_unix_ms: T + 199_500, since_stream_nanos: 5e9, at_stream_nanos: 5.15e9 },
      ],
    }, [
      '1,200 mouse records dropped by the program at t+199.5; that interval left out (2 such runs in the last minute)',
      '1 frame record dropped by the program at t+150; that interval left out',
      '5 raw mouse records dropped by the program at t+199.1',
    ]],
  ];
  for (const [name, afterMillis, status, texts] of cases) {
    assert.deepEqual(notices.take(status, T + afterMillis).map((n) => n.text), texts, name);
  }
});

test('drops counted before the page first looked are not news; a reinstall carries its time for the plots', () => {
  const notices = new StatusNotices(timeOfDay);
  const dropped = { ...quiet, records_dropped: { client_queue_bound: 500, hand_off_full: { mouse: 3 } } };
  assert.deepEqual(notices.take(dropped, T), []);
  assert.deepEqual(notices.take(dropped, T + 1000), []);
  const [hook] = notices.take({ ...quiet, hook_reinstalls: [{ at_unix_ms: T + 500, at_stream_nanos: 1, silent_ms: 1000 }] }, T + 1000);
  assert.equal(hook.atUnixMs, T + 500);
});
