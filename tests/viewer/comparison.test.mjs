import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { capturedRun } from '../../viewer/analysis/captured_run.js';
import { markdownSummary } from '../../viewer/report/comparison_table.js';
import { handMadePair as pair } from './made_captures.mjs';

const reportCommand = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../../viewer/report.mjs');

const runs = (files, thresholdsMillis) => Object.entries(files).map(([name, bytes]) => ({ name, figures: capturedRun(bytes, { thresholdsMillis }).analysis.figures }));

test('two runs side by side: each its own figures, the better value in each row in bold', () => {
  const [steady, hub] = runs(pair());
  assert.deepEqual([steady.figures.mouseEvents, hub.figures.mouseEvents], [60_001, 60_001 - 14]);
  assert.deepEqual(steady.figures.missedRefreshes, { one: 0, two: 0, threeOrMore: 0, refreshes: 0 });
  assert.deepEqual(hub.figures.missedRefreshes, { one: 1, two: 1, threeOrMore: 0, refreshes: 3 });
  assert.deepEqual(hub.figures.stallsPerMinute.map((s) => s.count), [2, 1, 1]);
  assert.equal(hub.figures.missedReports.count, 2);
  assert.deepEqual(steady.figures.stallsPerMinute.map((s) => s.count), [0, 0, 0]);
  const table = [
    '| | steady.vcap | hub.vcap |',
    '|---|---:|---:|',
    '| duration | 1 min 00 s | 1 min 00 s |',
    '| time in use | 60.0 s | 60.0 s |',
    // The rate, the intervals and the longest in use depend on the hand: no better side.
    '| mouse events/s | 1,000 | 1,000 |',
    '| median mouse interval (µs) | 1,000.0 | 1,000.0 |',
    '| p99 mouse interval (µs) | 1,000.0 | 1,000.0 |',
    '| p99.9 mouse interval (µs) | 1,000.0 | 1,000.0 |',
    '| longest mouse interval (µs) | 1,000.0 | 12,000.0 |',
    '| longest interval in use (ms) | 1.000 | 12.000 |',
    '| interval spread in use (µs) | **0.0** | 0.2 |',
    '| stalls over 2 ms per minute | **0.00** | 2.00 |',
    '| stalls over 2 ms per minute in use | **0.00** | 2.00 |',
    // Gaps: nothing came after them in a bunch.
    '| stalls over 2 ms held back in the computer per minute | 0.00 | 0.00 |',
    '| stalls over 2 ms not received per minute | **0.00** | 2.00 |',
    '| stalls over 4 ms per minute | **0.00** | 1.00 |',
    '| stalls over 4 ms per minute in use | **0.00** | 1.00 |',
    '| stalls over 4 ms held back in the computer per minute | 0.00 | 0.00 |',
    '| stalls over 4 ms not received per minute | **0.00** | 1.00 |',
    '| stalls over 10 ms per minute | **0.00** | 1.00 |',
    '| stalls over 10 ms per minute in use | **0.00** | 1.00 |',
    '| stalls over 10 ms held back in the computer per minute | 0.00 | 0.00 |',
    '| stalls over 10 ms not received per minute | **0.00** | 1.00 |',
    '| reports delivered late | 0 | 0 |',
    '| missed reports (2.5 × own interval) per minute | **0.00** | 2.00 |',
    '| missed reports (2.5 × own interval) per minute in use | **0.00** | 2.00 |',
    '| refresh rate (Hz) | 62.50 | 62.50 |',
    '| missed refreshes per minute | **0.00** | 3.00 |',
    '| input age median (ms) | 0.500 | 0.500 |',
    '| input age p99 (ms) | 0.500 | 0.500 |',
    // 59,971 events after the first frame over 3,746 frames; a count, not better or worse.
    '| mouse events per frame | 16.00 | 16.01 |',
    '',
  ].join('\n');
  const note = 'better value in bold, in the rows where better does not depend on the hand or the monitor.';
  assert.equal(markdownSummary([steady, hub]), `The ${note}\n\n${table}`);
  assert.equal(markdownSummary([steady, hub], { version: '1.4.0' }), `vantrel 1.4.0; the ${note}\n\n${table}`);
});

test('report.mjs: the same figures for files, a notice for a cut-short last record, and exit status 1 naming a damaged or foreign file', async () => {
  const folder = mkdtempSync(path.join(tmpdir(), 'vantrel-report-'));
  try {
    const files = pair();
    for (const [name, bytes] of Object.entries(files)) writeFileSync(path.join(folder, name), bytes);
    const run = (args) => promisify(execFile)(process.execPath, [reportCommand, ...args], { cwd: folder });
    // The person's threshold comes after the three of every run.
    const json = JSON.parse((await run(['--json', '--threshold', '3.5', 'steady.vcap', 'hub.vcap'])).stdout);
    assert.deepEqual(json, JSON.parse(JSON.stringify({ runs: runs(files, [2, 4, 10, 3.5]) })));
    assert.equal((await run(['steady.vcap', 'hub.vcap'])).stdout, markdownSummary(runs(files, [2, 4, 10, 20])));

    // A recording that ended with the disk full: the records before the cut are reported.
    writeFileSync(path.join(folder, 'cut.vcap'), files['hub.vcap'].subarray(0, files['hub.vcap'].length - 5));
    const noticed = await run(['--json', 'cut.vcap']);
    assert.match(noticed.stderr, /^report\.mjs: notice: cut\.vcap: the last record, at byte \d+, is cut short \(\d+ of \d+ bytes\); the records before it are read\n$/);
    assert.deepEqual(JSON.parse(noticed.stdout).runs[0].name, 'cut.vcap');

    // Each failure: exit status 1 and one line naming the file and the reason, no stack trace.
    writeFileSync(path.join(folder, 'damaged.vcap'), Buffer.concat([files['hub.vcap'], Uint8Array.of(7, 0, 0)]));
    writeFileSync(path.join(folder, 'notes.txt'), 'not a capture\n');
    writeFileSync(path.join(folder, 'empty.vcap'), '');
    writeFileSync(path.join(folder, 'locked.vcap'), files['hub.vcap']);
    chmodSync(path.join(folder, 'locked.vcap'), 0);
    mkdirSync(path.join(folder, 'a folder'));
    const failures = [
      ['missing.vcap', /^report\.mjs: missing\.vcap: no such file$/],
      ['a folder', /^report\.mjs: a folder: a folder, not a capture file$/],
      ['empty.vcap', /^report\.mjs: empty\.vcap: empty file$/],
      ['damaged.vcap', /^report\.mjs: damaged\.vcap is not a readable capture: unknown record tag 7 at byte \d+/],
      ['notes.txt', /^report\.mjs: notes\.txt is not a readable capture: not a vantrel-capture file/],
    ];
    // Root reads whatever the mode says: the row only means something for other users.
    if (process.getuid?.() !== 0) failures.push(['locked.vcap', /^report\.mjs: locked\.vcap: permission denied$/]);
    for (const [name, reason] of failures) {
      const failed = await run([name]).then(() => null, (error) => error);
      assert.equal(failed?.code, 1, name);
      assert.equal(failed.stderr.trimEnd().split('\n').length, 1, `${name}: ${failed.stderr}`);
      assert.match(failed.stderr.trimEnd(), reason);
      assert.equal(failed.stdout, '');
    }
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
});

test("a run's columns: exactly its records, at most 24 bytes a mouse record", () => {
  const { run } = capturedRun(pair()['hub.vcap']);
  const { timeline } = run;
  assert.deepEqual([timeline.mouseCapacity, timeline.frameCapacity], [timeline.mouseCount, timeline.frameCount]);
  const mouseBytes = Object.entries(timeline).filter(([name, value]) => name.startsWith('mouse') && ArrayBuffer.isView(value)).reduce((sum, [, array]) => sum + array.byteLength, 0);
  assert.ok(mouseBytes / timeline.mouseCount <= 24, `${mouseBytes / timeline.mouseCount} bytes a mouse record`);
});
