import assert from 'node:assert/strict';
import test from 'node:test';

import { DrawScheduler, HISTOGRAM_MILLIS } from '../../viewer/views/draw_scheduler.js';

// One plot's new data, then one animation frame: drawn or not, and whether a frame is asked for.
test('a plot is drawn when its data changed, it is on screen and the page is visible', () => {
  const rows = [
    { name: 'changed, on screen, page visible', changed: true, onScreen: true, visible: true, drawn: true },
    { name: 'unchanged', changed: false, onScreen: true, visible: true, drawn: false },
    { name: 'off screen', changed: true, onScreen: false, visible: true, drawn: false },
    { name: 'page hidden', changed: true, onScreen: true, visible: false, drawn: false },
    { name: 'histogram drawn 0.5 s ago', changed: true, onScreen: true, visible: true, histogram: true, drawnAgo: 500, drawn: false },
    { name: 'histogram drawn 1 s ago', changed: true, onScreen: true, visible: true, histogram: true, drawnAgo: HISTOGRAM_MILLIS, drawn: true },
  ];
  for (const row of rows) {
    const wakes = [];
    const scheduler = new DrawScheduler((delay) => wakes.push(delay));
    scheduler.add('plot', { histogram: row.histogram, onScreen: row.onScreen });
    scheduler.visible(row.visible);
    let draws = 0;
    if (row.drawnAgo !== undefined) {
      scheduler.want('plot', () => {});
      scheduler.frame(10_000 - row.drawnAgo);
      wakes.length = 0;
    }
    if (row.changed) scheduler.want('plot', () => draws++);
    scheduler.frame(10_000);
    assert.equal(draws, row.drawn ? 1 : 0, row.name);
  }
});

test('at most one plot per animation frame; one seen later is drawn then, with its latest data only', () => {
  const scheduler = new DrawScheduler();
  const drawn = [];
  for (const name of ['a', 'b', 'c']) scheduler.add(name, { onScreen: name !== 'c' });
  for (const name of ['a', 'b', 'c']) scheduler.want(name, () => drawn.push(name));
  scheduler.want('c', () => drawn.push('c latest'));
  const frames = [1, 2, 3, 4].map((t) => scheduler.frame(t));
  assert.deepEqual(frames.filter((f) => f !== null).length, 2);
  assert.deepEqual(drawn, ['a', 'b']);
  scheduler.seen('c', true);
  scheduler.frame(5);
  assert.deepEqual(drawn, ['a', 'b', 'c latest']);
  assert.equal(scheduler.frame(6), null, 'nothing left to draw');
});

test('no animation frame is asked for while nothing can be drawn; a held-back histogram asks when due', () => {
  const wakes = [];
  const scheduler = new DrawScheduler((delay) => wakes.push(delay));
  scheduler.add('histogram', { histogram: true });
  scheduler.want('histogram', () => {});
  scheduler.frame(0);
  wakes.length = 0;
  scheduler.want('histogram', () => {});
  assert.deepEqual(wakes, [0]);
  scheduler.frame(300);
  assert.deepEqual(wakes, [0, HISTOGRAM_MILLIS - 300]);
  scheduler.visible(false);
  scheduler.frame(400);
  assert.equal(wakes.length, 2, 'a hidden page asks for nothing');
});
