import assert from 'node:assert/strict';
import { test } from 'node:test';

import { readCapture } from '../../viewer/decode/capture.js';
import { leaveOutDropRuns } from '../../viewer/analysis/drop_runs.js';
import { findStalls } from '../../viewer/analysis/stall_analysis.js';
import { runFromCapture } from '../../viewer/storage/run.js';
import { captureFile, handMouse } from './made_captures.mjs';

const MS = 1e6;
const START = 250 * MS; // the program's start, before its first records
const FRAME = 6_944_444;

// A 1,000/s mouse with jitter moving slowly and 144 frames/s, 3 s from the program's start, where
// the hand-off dropped 12 mouse records after the report at 1 s and 2 frames after the frame at 2 s.
function held() {
  const mouse = handMouse({ rateHz: 1000, seconds: 3, jitter: true, subPixel: true, gaps: [{ atSeconds: 1, millis: 13 }] }).map((e) => ({ ...e, t: e.t + START }));
  const frames = Array.from({ length: 432 }, (_, k) => START + 0.3 * MS + k * FRAME).filter((t) => !(t > START + 2e9 && t < START + 2e9 + 2.5 * FRAME));
  const run = runFromCapture(readCapture(captureFile([{ openedAtMillis: 1_765_000_000_000, mouse, frames }])));
  const after = mouse.findIndex((e, i) => i > 0 && e.t - mouse[i - 1].t > 12 * MS);
  const frameAfter = frames.findIndex((t, i) => i > 0 && t - frames[i - 1] > 2 * FRAME);
  return {
    timeline: run.timeline,
    mouseRun: { kind: 'mouse', records: 12, sinceStreamNanos: mouse[after - 1].t, atStreamNanos: mouse[after].t },
    frameRun: { kind: 'frame', records: 2, sinceStreamNanos: frames[frameAfter - 1], atStreamNanos: frames[frameAfter] },
    after,
    frameAfter,
  };
}

test('the interval that spans each hand-off drop run is found and left out, placed by stream time where known, else by its length', () => {
  const cases = [
    { name: 'mouse, the records from the program\'s start', runs: (h) => [h.mouseRun], outcomes: ['left out'] },
    { name: 'mouse, a page that joined later: by the interval alone', joinedLater: true, runs: (h) => [h.mouseRun], outcomes: ['left out'] },
    { name: 'frames: by the interval', runs: (h) => [h.frameRun], outcomes: ['left out'] },
    { name: 'its record not come yet', runs: (h) => [{ ...h.mouseRun, sinceStreamNanos: 4e9, atStreamNanos: 4.013e9 }], outcomes: ['waiting'] },
    { name: 'a record of that stamp whose interval is another', runs: (h) => [{ ...h.mouseRun, sinceStreamNanos: h.mouseRun.sinceStreamNanos + 1 }], outcomes: ['not found'] },
    { name: 'none before it, and raw reports', runs: (h) => [{ ...h.mouseRun, sinceStreamNanos: 0 }, { ...h.mouseRun, kind: 'raw_mouse' }], outcomes: ['not found', 'not found'] },
  ];
  for (const { name, joinedLater, runs, outcomes } of cases) {
    const h = held();
    const { timeline } = h;
    if (joinedLater) timeline.segmentStarts[0].fromStart = false;
    const before = findStalls(timeline, { thresholdsMillis: [2] }).thresholds[0].count;
    assert.equal(before, 1, `${name}: the gap is a stall`);
    assert.deepEqual(leaveOutDropRuns(runs(h), timeline), outcomes, name);
    const mouseLeftOut = outcomes[0] === 'left out' && runs(h)[0].kind === 'mouse';
    const frameLeftOut = outcomes[0] === 'left out' && runs(h)[0].kind === 'frame';
    assert.equal(Number.isNaN(timeline.mouseIntervalNanos(h.after)), mouseLeftOut, `${name}: the mouse interval`);
    assert.equal(Number.isNaN(timeline.frameIntervalNanos[h.frameAfter]), frameLeftOut, `${name}: the frame interval`);
    assert.equal(findStalls(timeline, { thresholdsMillis: [2] }).thresholds[0].count, mouseLeftOut ? 0 : 1, `${name}: the stall`);
    assert.equal(timeline.intervalsLeftOut, outcomes.filter((o) => o === 'left out').length, name);
  }
});
