// The stalls of what the page shows: per threshold (2, 4 and 10 ms, and one the user sets) and
// as missed reports, per minute of the measured time and of the time in use, the longest
// interval in use, the 20 longest stalls (choosing one centres the mouse interval plot on it),
// and frames that missed refreshes.

import { LATE_RULE } from '../analysis/late_delivery.js';
import { intervalEnvelope } from '../analysis/mouse_analysis.js';
import { DEFAULT_THRESHOLDS_MILLIS, DEFAULT_USER_THRESHOLD_MILLIS, STALL_RULE, recountStalls } from '../analysis/stall_analysis.js';
import { windowStalls } from '../analysis/stall_search.js';

const NANOS_PER_SECOND = 1e9;
const FOCUS_NANOS = 100e6; // the span shown around a chosen stall, beside the stall itself
const positive = (values) => values.map((v) => (v > 0 ? v : null));
const CAUSE_TEXT = { heldBack: 'held back in the computer', notReceived: 'not received' };

// A listed stall: its length, time and cause, and whether the computer stood still over it.
export function stallText(stall, number) {
  const cause = CAUSE_TEXT[stall.cause] ?? CAUSE_TEXT.notReceived;
  return `${number(stall.millis, 3)} ms at ${number(stall.startSeconds, 3)} s, ${cause}${stall.stoodStill ? ', the computer stood still' : ''}`;
}

function setText(element, text) {
  if (element.textContent !== text) element.textContent = text;
}

// The page's elements the panel fills and listens to.
function pageElements() {
  const $ = (id) => document.getElementById(id);
  return {
    threshold: $('stall-threshold'),
    rows: $('stall-rows'),
    longest: $('stall-longest'),
    longestMoving: $('stall-longest-moving'),
    missed: { one: $('missed-one'), two: $('missed-two'), three: $('missed-three') },
    focus: $('stall-focus'),
    whole: $('stall-whole'),
    rule: $('stall-rule'),
  };
}

export class StallsView {
  // plots: the page's Plots; format: {number(value, digits), integer(value)}, the page's.
  constructor(plots, format, elements = pageElements()) {
    this.elements = elements;
    this.plots = plots;
    this.format = format;
    this.focus = null; // {timeline, startNanos, endNanos, offsetNanos, originNanos, seconds, millis}
    this.last = null;
    this.onFocus = () => {}; // a stall of the live stream chosen (or null: none), for its worker
    this.liveFocusSeries = null; // the interval plot around it, as the worker made it
    this.onThresholds = () => {};
    elements.threshold.value = String(DEFAULT_USER_THRESHOLD_MILLIS);
    elements.rule.textContent = `${STALL_RULE} ${LATE_RULE}`;
    elements.threshold.addEventListener('change', () => {
      if (this.last) this.update(...this.last);
      this.onThresholds(this.thresholds());
    });
    elements.whole.addEventListener('click', () => this.clearFocus());
  }

  // The rule for a stall as the page states it.
  ruleText() {
    return `${STALL_RULE} ${LATE_RULE}`;
  }

  thresholds() {
    const user = Number(this.elements.threshold.value);
    return user > 0 ? [...DEFAULT_THRESHOLDS_MILLIS, user] : DEFAULT_THRESHOLDS_MILLIS;
  }

  // The stalls over the window of `snapshot` (statistics.js' analyze of `timeline`); `known`:
  // findStalls' result for them, when worked out already (an opened capture's, in its worker, or
  // the live stream's, in its worker: then `timeline` is null and `focusSeries` the interval plot
  // around the chosen stall).
  update(timeline, snapshot, known = null, focusSeries = null) {
    this.last = [timeline, snapshot, known, focusSeries];
    this.liveFocusSeries = focusSeries;
    if (this.focus && this.focus.timeline !== timeline) this.clearFocus();
    const thresholds = this.thresholds();
    const stalls = (known && recountStalls(known, thresholds)) ?? (timeline ? windowStalls(timeline, snapshot, thresholds) : known);
    this.show(timeline, snapshot, stalls);
  }

  // Updated in place: rows and buttons are made when their number changes, and only texts that
  // changed are written, so a redraw neither rebuilds the panel nor adds listeners.
  show(timeline, snapshot, stalls) {
    const { number, integer } = this.format;
    const { elements } = this;
    const rows = [
      ...stalls.thresholds.map((t) => [`over its own by ${number(t.millis, t.millis % 1 ? 1 : 0)} ms`, t]),
      [`missed reports (${number(stalls.missed.factor, 1)} × its own)`, stalls.missed],
    ];
    while (elements.rows.children.length > rows.length) elements.rows.lastElementChild.remove();
    while (elements.rows.children.length < rows.length) {
      const tr = document.createElement('tr');
      for (let c = 0; c < 4; c++) tr.append(document.createElement('td'));
      elements.rows.append(tr);
    }
    rows.forEach(([label, { count, perMinute, perMovingMinute }], r) => {
      const cells = elements.rows.children[r].children;
      [label, integer(count), number(perMinute, 2), number(perMovingMinute, 2)].forEach((text, c) => setText(cells[c], text));
    });
    setText(elements.longestMoving, number(stalls.longestMovingMicros / 1e3, 3));
    const missed = snapshot.frames.missed;
    setText(elements.missed.one, integer(missed.one));
    setText(elements.missed.two, integer(missed.two));
    setText(elements.missed.three, integer(missed.threeOrMore));
    this.shown = { timeline, snapshot, longest: stalls.longest };
    while (elements.longest.children.length > stalls.longest.length) elements.longest.lastElementChild.remove();
    while (elements.longest.children.length < stalls.longest.length) {
      const k = elements.longest.children.length;
      const button = Object.assign(document.createElement('button'), { type: 'button' });
      button.addEventListener('click', () => this.centre(this.shown.timeline, this.shown.snapshot, this.shown.longest[k]));
      const item = document.createElement('li');
      item.append(button);
      elements.longest.append(item);
    }
    stalls.longest.forEach((stall, k) => setText(elements.longest.children[k].firstChild, stallText(stall, number)));
    this.stalls = stalls;
  }

  centre(timeline, snapshot, stall) {
    if (!timeline) this.onFocus({ index: stall.index, millis: stall.millis });
    const { offsetNanos } = snapshot.clock;
    const { originNanos } = snapshot;
    const startNanos = originNanos + stall.startSeconds * NANOS_PER_SECOND - FOCUS_NANOS / 2;
    const endNanos = startNanos + stall.millis * 1e6 + FOCUS_NANOS;
    this.focus = { timeline, startNanos, endNanos, offsetNanos, originNanos, ...stall };
    this.elements.focus.textContent = `The interval plot shows ${this.format.number(stall.millis, 3)} ms at ${this.format.number(stall.startSeconds, 3)} s and 50 ms either side.`;
    this.elements.whole.hidden = false;
    this.afterDraw();
  }

  clearFocus() {
    if (this.focus && !this.focus.timeline) this.onFocus(null);
    this.focus = null;
    this.elements.focus.textContent = '';
    this.elements.whole.hidden = true;
    if (this.last) this.plots.update(this.last[1]);
  }

  // After each redraw of the plots: the chosen stall stays in the middle of the interval plot.
  afterDraw() {
    const f = this.focus;
    if (!f) return;
    const series = f.timeline ? intervalEnvelope(f.timeline, f.offsetNanos, f.startNanos, f.endNanos, f.originNanos) : this.liveFocusSeries;
    if (series) this.plots.mouseIntervals.set([series.x, positive(series.low), positive(series.high)]);
  }
}
