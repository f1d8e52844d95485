// One clock for every record the page holds, across connections. Within a connection each kind's
// deltas add up to its own clock; the first record of each kind counts from a record the page
// never saw, so its delta is left out and the two clocks differ by an unknown offset. The
// stream's order pins it down: records leave the program in the order their times were taken, so
// a MouseRecord that arrives after a FrameRecord is no earlier, and one before it no later. Those
// bounds narrow as the stream goes on; the offset used is their midpoint.
//
// Each connection is a segment with its own offset. A segment starts where the previous one ended
// (later still when the wall-clock times the two connections opened say so), so segments never
// overlap and the page's clock only goes forward. Frames are placed on the page's clock as they
// come; a segment's mouse times are its own mouse clock plus the segment's offset.

export class PageClock {
  constructor() {
    this.segments = [];
    this.current = null;
  }

  // A new connection; the previous segment's offset is final from here on.
  startSegment(openedAtMillis = 0) {
    const previous = this.current;
    let startNanos = 0;
    if (previous) {
      previous.offsetNanos = this.offsetOf(previous).nanos;
      startNanos = Math.max(previous.startNanos, this.endNanos());
      if (previous.openedAtMillis > 0 && openedAtMillis >= previous.openedAtMillis) {
        startNanos = Math.max(startNanos, previous.startNanos + (openedAtMillis - previous.openedAtMillis) * 1e6);
      }
    }
    this.current = {
      index: this.segments.length,
      openedAtMillis,
      startNanos,
      frameBaseNanos: NaN, // the first frame's time
      mouseClockNanos: 0, // this segment's mouse clock: 0 at its first MouseRecord
      frameClockNanos: 0,
      lowerNanos: -Infinity, // mouse clock + offset = page clock
      upperNanos: Infinity,
      mice: 0,
      frames: 0,
      lastFrameNanos: NaN, // on the page's clock
      offsetNanos: NaN, // set when the segment ends
    };
    this.segments.push(this.current);
    return this.current;
  }

  // A MouseRecord: its time on this segment's mouse clock.
  mouse(deltaNanos) {
    const s = this.current ?? this.startSegment();
    if (s.mice > 0) s.mouseClockNanos += deltaNanos;
    s.mice++;
    if (s.frames > 0) {
      const bound = s.lastFrameNanos - s.mouseClockNanos;
      if (bound > s.lowerNanos) s.lowerNanos = bound;
    }
    return s.mouseClockNanos;
  }

  // A FrameRecord: its time on the page's clock. A segment's first frame goes at its start, or,
  // when MouseRecords came first, just after them (the earliest the order allows).
  frame(deltaNanos) {
    const s = this.current ?? this.startSegment();
    if (s.frames === 0) s.frameBaseNanos = s.startNanos + (s.mice > 0 ? s.mouseClockNanos : 0);
    else s.frameClockNanos += deltaNanos;
    s.frames++;
    s.lastFrameNanos = s.frameBaseNanos + s.frameClockNanos;
    if (s.mice > 0) {
      const bound = s.lastFrameNanos - s.mouseClockNanos;
      if (bound < s.upperNanos) s.upperNanos = bound;
    }
    return s.lastFrameNanos;
  }

  // The current segment's offset, and how far it may be off.
  offset() {
    return this.offsetOf(this.current);
  }

  offsetOf(s) {
    if (!s) return { nanos: 0, uncertaintyNanos: Infinity };
    if (!Number.isNaN(s.offsetNanos)) return { nanos: s.offsetNanos, uncertaintyNanos: Math.abs(s.upperNanos - s.lowerNanos) / 2 };
    const lower = s.lowerNanos;
    const upper = s.upperNanos;
    let nanos;
    let uncertaintyNanos = Infinity;
    if (lower === -Infinity && upper === Infinity) nanos = s.startNanos;
    else if (lower === -Infinity) nanos = upper;
    else if (upper === Infinity) nanos = lower;
    else {
      nanos = (lower + upper) / 2;
      uncertaintyNanos = Math.abs(upper - lower) / 2;
    }
    // Never before the segment's start (the first segment has nothing before it to overlap).
    if (s.index > 0 && nanos < s.startNanos) nanos = s.startNanos;
    return { nanos, uncertaintyNanos };
  }

  // The latest time of any record so far, on the page's clock; -Infinity before the first.
  endNanos() {
    let end = -Infinity;
    for (const s of this.segments) {
      const offset = Number.isNaN(s.offsetNanos) ? this.offsetOf(s).nanos : s.offsetNanos;
      if (s.mice > 0) end = Math.max(end, s.mouseClockNanos + offset);
      if (s.frames > 0) end = Math.max(end, s.lastFrameNanos);
    }
    return end;
  }

  // The first record's time: where the page's time axes start.
  originNanos() {
    for (const s of this.segments) {
      if (s.mice === 0 && s.frames === 0) continue;
      const mouse = s.mice > 0 ? this.offsetOf(s).nanos : Infinity;
      return Math.min(mouse, s.frames > 0 ? s.frameBaseNanos : Infinity);
    }
    return Infinity;
  }
}
