import assert from 'node:assert/strict';
import test from 'node:test';

import { MARKS_LISTED } from '../../viewer/analysis/mouse_analysis.js';
import { analyze } from '../../viewer/analysis/statistics.js';
import { WM_LBUTTONDOWN, WM_MOUSEMOVE } from '../../viewer/decode/records.js';
import { Timeline } from '../../viewer/storage/timeline.js';

// A mouse at `rate` (or at the times `mouseTimes` gives) beside frames at `frameRate`,
// interleaved in time order as the stream sends them, for `seconds`; moving less than a pixel per
// report, unevenly.
function run(timeline, { seconds, rate, frameRate, message = () => WM_MOUSEMOVE, mouseTimes = null }) {
  const events = [];
  const times = mouseTimes ?? Array.from({ length: seconds * rate }, (_, i) => (i * 1e9) / rate + 1e3);
  times.forEach((t, i) => events.push({ t, mouse: i }));
  for (let i = 0; i < seconds * frameRate; i++) events.push({ t: (i * 1e9) / frameRate });
  events.sort((a, b) => a.t - b.t);
  let mouse = null;
  let frame = null;
  for (const e of events) {
    if (e.mouse !== undefined) {
      const dx = Math.sin(e.mouse) > 0.5 ? 1 : 0;
      timeline.addMouseFields(mouse === null ? 0 : e.t - mouse, dx, 0, message(e.mouse), 0, 0);
      mouse = e.t;
    } else {
      timeline.addFrame(frame === null ? 0 : e.t - frame);
      frame = e.t;
    }
  }
}

// What the page's figures got wrong at the window's edges and across connections, a row each.
test('figures at the edges of the window and of a connection', async (t) => {
  await t.test('a reconnect does not pair the last mouse records with the next connection\'s first frame', () => {
    const timeline = new Timeline();
    run(timeline, { seconds: 1, rate: 1000, frameRate: 60 });
    // The stream ends 15 ms after its last frame: those records have no frame after them here.
    timeline.startSegment(0);
    run(timeline, { seconds: 1, rate: 1000, frameRate: 60 });
    const { counts } = analyze(timeline, Infinity).frames.input.phase;
    const mean = counts.reduce((a, b) => a + b, 0) / counts.length;
    assert.ok(counts[0] < 1.3 * mean, `bin 0 holds ${counts[0]} against a mean of ${mean}`);
  });

  await t.test('a reconnect at a slower refresh does not mark its frames late', () => {
    const timeline = new Timeline();
    run(timeline, { seconds: 2, rate: 1000, frameRate: 240 });
    timeline.startSegment(0);
    run(timeline, { seconds: 1, rate: 1000, frameRate: 60 });
    assert.equal(timeline.lateFrames, 0);
  });

  await t.test('path points are the same records from one redraw to the next', () => {
    const timeline = new Timeline();
    run(timeline, { seconds: 12, frameRate: 60, mouseTimes: Array.from({ length: 12000 }, (_, i) => i * 1e6 + 1e3) });
    const steps = (p) => p.x.slice(1, -1).map((x, i) => x - p.x[i]);
    const before = steps(analyze(timeline).mouse.path);
    const times = Array.from({ length: 13000 }, (_, i) => i * 1e6 + 1e3);
    const later = new Timeline();
    run(later, { seconds: 12.01, frameRate: 60, mouseTimes: times.slice(0, 12010) });
    const after = steps(analyze(later).mouse.path);
    // The window slid by 10 records: the points it still holds are the same records.
    const same = (k) => after.slice(0, 500).every((step, i) => step === before[k + i]);
    assert.ok([0, 1, 2, 3].some(same), 'the path\'s steps are those of the redraw before, less the points that left');
  });

  await t.test('the interval plot\'s columns keep their place and values as the window slides', () => {
    // Intervals of 1 ms with jitter that differs from record to record.
    const times = Array.from({ length: 12_100 }, (_, i) => i * 1e6 + 1e3 + 2e5 * Math.sin(i * 1.7));
    const series = (count) => {
      const timeline = new Timeline();
      run(timeline, { seconds: count / 1000, frameRate: 60, mouseTimes: times.slice(0, count) });
      const { x, low, high } = analyze(timeline).mouse.intervalSeries;
      return new Map(x.slice(1, -1).map((at, i) => [at.toFixed(9), [low[i + 1], high[i + 1]]]));
    };
    const before = series(12_000);
    const after = series(12_037);
    const shared = [...after.keys()].filter((at) => before.has(at));
    assert.ok(shared.length > 500, `${shared.length} columns in both`);
    for (const at of shared) assert.deepEqual(after.get(at), before.get(at), `the column at ${at} s`);
  });

  await t.test('clicks on the path are capped', () => {
    const timeline = new Timeline();
    run(timeline, { seconds: 3, rate: 1000, frameRate: 60, message: (i) => (i % 2 ? WM_LBUTTONDOWN : WM_MOUSEMOVE) });
    const { mouse } = analyze(timeline);
    assert.equal(mouse.buttons, 1500);
    assert.equal(mouse.clicks.x.length, MARKS_LISTED);
  });

  await t.test('expected events per frame sets the window\'s mean rate against its mean frame interval', () => {
    // 1,000/s for 9 s, then 8,000/s for the last second: 1,700/s over the window, not 8,000/s.
    const mouseTimes = [...Array.from({ length: 9000 }, (_, i) => i * 1e6 + 1e3), ...Array.from({ length: 8000 }, (_, i) => 9e9 + i * 125e3 + 1e3)];
    const timeline = new Timeline();
    run(timeline, { seconds: 10, frameRate: 100, mouseTimes });
    const expected = analyze(timeline).frames.input.eventsPerFrame.expected;
    assert.ok(Math.abs(expected - 17) < 0.2, `${expected} events per frame, 1,700/s at 100 Hz`);
  });
});
