// The stall rule (stall_analysis.js) kept up as the live stream's mouse records arrive: each
// interval is judged once, when the context the rule needs has arrived (the MEDIAN_SPAN intervals
// after it, and the records MOTION_WINDOW_NANOS after it or a move within that), and its verdict
// is kept until it leaves the window. The cost per record is one slide of the median's window,
// whatever the window's length, and a verdict never changes as the window slides, so stalls do
// not flicker and those at the window's start are judged with the records before it.
//
// Reports delivered late are judged as they come, from the oldest held on, by late_delivery.js'
// rule; a stall's cause is findStalls'.
//
// What it gives for a window equals findStalls over the held records from well before the window
// (the context) to the newest, counting the intervals from the window's first record up to the
// first one not yet judged: the newest MEDIAN_SPAN intervals (and those under MOTION_WINDOW_NANOS
// old while the mouse stands still) wait for their context. It judges again from the window's
// context on a new connection and when the current connection's clock placement moves (the held
// times move with it), and when a threshold lower than its floor is asked for.

import {
  MEDIAN_SPAN, MISSED_FACTOR, MOTION_WINDOW_NANOS, NEIGHBOUR_FACTOR, OVER_FLOOR_MILLIS, REST_NANOS, SortedWindow, findStalls, recountStalls,
} from './stall_analysis.js';
import { LateDelivery } from './late_delivery.js';
import { MOUSE_SEGMENT_FIRST_BIT } from '../storage/timeline.js';

const NANOS_PER_SECOND = 1e9;

// A queue of numbers in a ring that grows when full: the verdicts still in the window.
class Queue {
  constructor(fields) {
    this.fields = fields;
    this.capacity = 1024;
    this.columns = Object.fromEntries(fields.map((f) => [f, new Float64Array(this.capacity)]));
    this.head = 0;
    this.length = 0;
  }

  push(values) {
    if (this.length === this.capacity) this.grow();
    const at = (this.head + this.length) % this.capacity;
    for (const f of this.fields) this.columns[f][at] = values[f];
    this.length++;
  }

  grow() {
    const bigger = this.capacity * 2;
    for (const f of this.fields) {
      const column = new Float64Array(bigger);
      for (let k = 0; k < this.length; k++) column[k] = this.columns[f][(this.head + k) % this.capacity];
      this.columns[f] = column;
    }
    this.head = 0;
    this.capacity = bigger;
  }

  at(k, field) {
    return this.columns[field][(this.head + k) % this.capacity];
  }

  back(field) {
    return this.at(this.length - 1, field);
  }

  shift() {
    this.head = (this.head + 1) % this.capacity;
    this.length--;
  }

  pop() {
    this.length--;
  }

  clear() {
    this.head = 0;
    this.length = 0;
  }
}

export class StallSearch {
  constructor() {
    this.window = new SortedWindow(2 * MEDIAN_SPAN + 1);
    this.timeline = null;
    this.floorMillis = OVER_FLOOR_MILLIS;
    this.moving = new Queue(['index', 'own', 'spread', 'missed']); // intervals in use
    this.longest = new Queue(['index', 'own']); // of those, the candidates for the longest
    this.over = new Queue(['index', 'millis', 'overMillis', 'heldBack']); // over the floor
    this.start = -1; // where judging started: intervals up to it are unknown
    this.rebuilds = 0;
    // Reports delivered late (late_delivery.js), judged from the oldest held record on as they
    // come, as findStalls judges them; judged again only when an interval is left out.
    this.lateOf = null; // the timeline they are of
    this.lateFlags = null; // per slot of its mouse ring
  }

  // Judges the reports that came since the last call delivered late or not.
  keepLateUpTo(timeline) {
    if (timeline !== this.lateOf || timeline.intervalsLeftOut !== this.lateLeftOut || this.lateNext < timeline.firstMouse()) {
      this.lateOf = timeline;
      this.lateLeftOut = timeline.intervalsLeftOut;
      this.lateFlags = new Uint8Array(timeline.mouseCapacity);
      this.lateRule = new LateDelivery();
      this.lateNext = timeline.firstMouse();
    }
    for (; this.lateNext < timeline.mouseCount; this.lateNext++) this.lateFlags[timeline.mouseSlot(this.lateNext)] = this.lateRule.take(timeline.mouseIntervalNanos(this.lateNext));
  }

  late(i) {
    return i > this.timeline.firstMouse() && i < this.timeline.mouseCount && this.lateFlags[this.timeline.mouseSlot(i)] === 1;
  }

  // Judging again from `from` (an index of the timeline's mouse records).
  restart(timeline, from) {
    this.timeline = timeline;
    this.segments = timeline.segmentStarts.length;
    this.placement = timeline.appliedOffsetNanos;
    this.leftOut = timeline.intervalsLeftOut;
    this.start = Math.max(from, timeline.firstMouse());
    this.next = this.start + 1; // the next interval to judge (ending at this record)
    this.windowFirst = this.start;
    this.lastMoved = -Infinity;
    this.nextMoved = this.start;
    this.window.count = 0;
    this.addedUpTo = this.start; // the latest interval put in the median's window
    this.movingCount = 0;
    this.movingNanos = 0;
    this.spreadNanos = 0;
    this.missedCount = 0;
    this.moving.clear();
    this.longest.clear();
    this.over.clear();
    this.rebuilds++;
  }

  // The interval ending at record i, NaN where the rule does not know it: a connection's first
  // record, the first judged from, or one not yet received (the window is filled as they come), and
  // NaN where it was delivered late (it is no interval of the device's).
  interval(i) {
    return this.late(i) ? NaN : this.known(i);
  }

  known(i) {
    const t = this.timeline;
    if (i <= this.start || i >= t.mouseCount) return NaN;
    const slot = t.mouseSlot(i);
    if (t.mouseKind[slot] & MOUSE_SEGMENT_FIRST_BIT) return NaN;
    return t.mouseNanos[slot] - t.mouseNanos[t.mouseSlot(i - 1)];
  }

  moved(i) {
    const slot = this.timeline.mouseSlot(i);
    return this.timeline.mouseDx[slot] !== 0 || this.timeline.mouseDy[slot] !== 0;
  }

  time(i) {
    return this.timeline.mouseNanos[this.timeline.mouseSlot(i)];
  }

  // Where judging must start for a window from record `windowFirst` to see the context the rule
  // needs before it: MEDIAN_SPAN intervals and MOTION_WINDOW_NANOS of records.
  contextStart(timeline, windowFirst) {
    if (windowFirst <= timeline.firstMouse()) return timeline.firstMouse();
    const before = timeline.firstMouseAtOrAfter(timeline.mouseNanos[timeline.mouseSlot(windowFirst - 1)] - MOTION_WINDOW_NANOS, 0) - 1;
    return Math.max(timeline.firstMouse(), Math.min(windowFirst - MEDIAN_SPAN - 2, before));
  }

  // Judges what has arrived in `timeline` whose context is complete. The timeline's held times
  // must be at their latest placement (Timeline.moveTimesToLatestPlacement).
  advance(timeline, windowFirst) {
    if (timeline !== this.timeline || timeline.segmentStarts.length !== this.segments || timeline.appliedOffsetNanos !== this.placement || timeline.intervalsLeftOut !== this.leftOut ||
        windowFirst < this.windowFirst || timeline.firstMouse() > this.next - 1) {
      this.restart(timeline, this.contextStart(timeline, windowFirst));
    }
    this.keepLateUpTo(timeline);
    const count = timeline.mouseCount;
    const floor = this.floorMillis * 1e6;
    while (this.next + MEDIAN_SPAN < count) {
      const i = this.next;
      // The context after it: a move within MOTION_WINDOW_NANOS, or records past that.
      if (this.nextMoved < i) this.nextMoved = i;
      while (this.nextMoved < count && !this.moved(this.nextMoved)) this.nextMoved++;
      const movedAfter = this.nextMoved < count && this.time(this.nextMoved) - this.time(i) <= MOTION_WINDOW_NANOS;
      if (!movedAfter && !(this.nextMoved < count) && !(this.time(count - 1) - this.time(i) > MOTION_WINDOW_NANOS)) break;
      // The window holds the intervals i - MEDIAN_SPAN to i + MEDIAN_SPAN.
      this.window.remove(this.interval(i - MEDIAN_SPAN - 1));
      while (this.addedUpTo < i + MEDIAN_SPAN) this.window.add(this.interval(++this.addedUpTo));
      if (this.moved(i - 1)) this.lastMoved = this.time(i - 1);
      this.next = i + 1;
      this.judge(i, movedAfter, floor);
    }
    this.slideTo(windowFirst);
  }

  judge(i, movedAfter, floor) {
    const own = this.interval(i);
    if (!(own <= REST_NANOS)) return;
    const median = this.window.median();
    const most = NEIGHBOUR_FACTOR * median;
    // A bunch's intervals are short: as neighbours they are within reach, however short.
    if (!(this.known(i - 1) <= most) || !(this.known(i + 1) <= most)) return;
    if (!(this.time(i - 1) - this.lastMoved <= MOTION_WINDOW_NANOS) || !movedAfter) return;
    const missed = own >= MISSED_FACTOR * median ? 1 : 0;
    const spread = Math.abs(own - median);
    this.moving.push({ index: i, own, spread, missed });
    this.movingCount++;
    this.movingNanos += own;
    this.spreadNanos += spread;
    this.missedCount += missed;
    // The longest first, the earliest of equal ones: later shorter ones may yet be the longest.
    while (this.longest.length > 0 && this.longest.back('own') < own) this.longest.pop();
    this.longest.push({ index: i, own });
    // Held back: the report after it was delivered late (a bunch follows it).
    const heldBack = this.late(i + 1) ? 1 : 0;
    if (own - median > floor) this.over.push({ index: i, millis: own / 1e6, overMillis: (own - median) / 1e6, heldBack });
  }

  // Lets go of the verdicts on intervals before the window's first record.
  slideTo(windowFirst) {
    this.windowFirst = Math.max(this.windowFirst, windowFirst);
    const first = this.windowFirst;
    while (this.moving.length > 0 && this.moving.at(0, 'index') < first) {
      this.movingCount--;
      this.movingNanos -= this.moving.at(0, 'own');
      this.spreadNanos -= this.moving.at(0, 'spread');
      this.missedCount -= this.moving.at(0, 'missed');
      this.moving.shift();
    }
    if (this.movingCount === 0) this.movingNanos = this.spreadNanos = 0;
    while (this.longest.length > 0 && this.longest.at(0, 'index') < first) this.longest.shift();
    while (this.over.length > 0 && this.over.at(0, 'index') < first) this.over.shift();
  }

  // The interval judged last plus one: intervals from here on are not counted yet.
  judgedTo() {
    return this.next;
  }

  // The stalls of the window from record `windowFirst` on (after advance), as findStalls gives
  // them; originNanos, durationNanos and thresholdsMillis as findStalls takes them.
  figures({ originNanos = 0, durationNanos = NaN, thresholdsMillis }) {
    const lowest = Math.min(...thresholdsMillis);
    if (lowest < this.floorMillis) {
      this.floorMillis = lowest;
      this.restart(this.timeline, this.contextStart(this.timeline, this.windowFirst));
      this.advance(this.timeline, this.windowFirst);
    }
    const seconds = (index) => (this.time(index - 1) - originNanos) / 1e9;
    const over = { floorMillis: this.floorMillis, index: [], startSeconds: [], millis: [], overMillis: [], heldBack: [] };
    for (let k = 0; k < this.over.length; k++) {
      const index = this.over.at(k, 'index');
      over.index.push(index);
      over.startSeconds.push(seconds(index));
      over.millis.push(this.over.at(k, 'millis'));
      over.overMillis.push(this.over.at(k, 'overMillis'));
      over.heldBack.push(this.over.at(k, 'heldBack'));
    }
    const longest = this.longest.length > 0 ? this.longest.at(0, 'index') : -1;
    let deliveredLate = 0;
    for (let i = this.windowFirst; i < this.next; i++) if (this.late(i)) deliveredLate++;
    return recountStalls({
      moving: this.movingCount,
      movingSeconds: this.movingNanos / 1e9,
      durationSeconds: durationNanos / 1e9,
      spreadMicros: this.movingCount > 0 ? this.spreadNanos / this.movingCount / 1e3 : NaN,
      longestMovingMicros: longest >= 0 ? this.longest.at(0, 'own') / 1e3 : NaN,
      longestMovingSeconds: longest >= 0 ? seconds(longest) : NaN,
      missed: { factor: MISSED_FACTOR, count: this.missedCount },
      deliveredLate,
      judgedTo: this.next,
      over,
    }, thresholdsMillis);
  }
}

// The stalls over the window of `snapshot` (statistics.js' analyze of `timeline`), per minute of
// its measured time: what the panel shows. The intervals at the window's start are judged with the
// held records before it. With `search` (a StallSearch kept for the live timeline) only what
// arrived since its last call is judged, and the newest intervals wait for their context.
export function windowStalls(timeline, snapshot, thresholdsMillis, search = null) {
  const { offsetNanos } = snapshot.clock;
  const { originNanos } = snapshot;
  const startNanos = originNanos + snapshot.startSeconds * NANOS_PER_SECOND;
  const windowFirst = Number.isFinite(startNanos) ? timeline.firstMouseAtOrAfter(startNanos, offsetNanos) : timeline.mouseCount;
  const durationNanos = snapshot.measuredSeconds * NANOS_PER_SECOND;
  if (search && offsetNanos === 0) {
    search.advance(timeline, windowFirst);
    return search.figures({ originNanos, durationNanos, thresholdsMillis });
  }
  return findStalls(timeline, { judgeFrom: windowFirst, offsetNanos, originNanos, durationNanos, thresholdsMillis });
}
