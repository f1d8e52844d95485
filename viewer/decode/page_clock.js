// One clock for every record the page holds, across connections. Within a connection each kind's
// deltas add up to its own clock; the first record of each kind counts from a record the page
// never saw, so its delta is left out and the two clocks differ by an unknown offset. The
// stream's order pins it down: records leave the program in the order their times were taken, so
// a MouseRecord that arrives after a FrameRecord is no earlier, and one before it no later. Those
// bounds narrow as the stream goes on; the offset used is their midpoint.
//
// Each connection is a segment with its own offset. Within it, frames go on the segment's frame
// clock (0 at its first FrameRecord, or, when MouseRecords came first, at the last of them: the
// earliest the order allows) and MouseRecords at their own clock plus the offset. The segment is
// then shifted so that its earliest record lies where the previous segment ended (later still
// when the wall-clock times the two connections opened say so): segments never overlap and the
// page's clock only goes forward. The current segment's offset and shift move as its bounds
// narrow; an earlier segment's are final.

export class PageClock {
  constructor() {
    this.segments = [];
    this.current = null;
  }

  // A new connection; the previous segment's placement is final from here on.
  startSegment(openedAtMillis = 0) {
    const previous = this.current;
    let startNanos = 0;
    if (previous) {
      previous.final = this.placementOf(previous);
      startNanos = Math.max(previous.startNanos, this.endNanos());
      if (previous.openedAtMillis > 0 && openedAtMillis >= previous.openedAtMillis) {
        startNanos = Math.max(startNanos, previous.startNanos + (openedAtMillis - previous.openedAtMillis) * 1e6);
      }
    }
    this.current = {
      openedAtMillis,
      startNanos,
      frameBaseNanos: NaN, // the first frame's time on the segment's frame clock
      mouseClockNanos: 0, // the segment's mouse clock: 0 at its first MouseRecord
      frameClockNanos: 0, // on the segment's frame clock
      lowerNanos: -Infinity, // mouse clock + offset = frame clock
      upperNanos: Infinity,
      mice: 0,
      frames: 0,
      final: null, // the placement, once the segment has ended
    };
    this.segments.push(this.current);
    return this.current;
  }

  // A MouseRecord: its time on the segment's mouse clock.
  mouse(deltaNanos) {
    const s = this.current ?? this.startSegment();
    if (s.mice > 0) s.mouseClockNanos += deltaNanos;
    s.mice++;
    if (s.frames > 0) {
      const bound = s.frameClockNanos - s.mouseClockNanos;
      if (bound > s.lowerNanos) s.lowerNanos = bound;
    }
    return s.mouseClockNanos;
  }

  // A FrameRecord: its time on the segment's frame clock.
  frame(deltaNanos) {
    const s = this.current ?? this.startSegment();
    if (s.frames === 0) {
      s.frameBaseNanos = s.mice > 0 ? s.mouseClockNanos : 0;
      s.frameClockNanos = s.frameBaseNanos;
    } else {
      s.frameClockNanos += deltaNanos;
    }
    s.frames++;
    if (s.mice > 0) {
      const bound = s.frameClockNanos - s.mouseClockNanos;
      if (bound < s.upperNanos) s.upperNanos = bound;
    }
    return s.frameClockNanos;
  }

  // The current segment's placement on the page's clock: a frame's time there is its segment time
  // plus shiftNanos, a MouseRecord's its segment time plus offsetNanos.
  placement() {
    return this.placementOf(this.current);
  }

  placementOf(s) {
    if (!s) return { offsetNanos: 0, shiftNanos: 0, uncertaintyNanos: Infinity };
    if (s.final) return s.final;
    const lower = s.lowerNanos;
    const upper = s.upperNanos;
    let offset = 0;
    let uncertaintyNanos = Infinity;
    if (lower === -Infinity && upper !== Infinity) offset = upper;
    else if (upper === Infinity && lower !== -Infinity) offset = lower;
    else if (lower !== -Infinity) {
      offset = (lower + upper) / 2;
      uncertaintyNanos = Math.abs(upper - lower) / 2;
    }
    // The earliest record: the first MouseRecord at `offset`, or the first frame at 0 or later.
    const earliest = s.mice > 0 ? Math.min(offset, s.frames > 0 ? s.frameBaseNanos : Infinity) : 0;
    const shiftNanos = s.startNanos - earliest;
    return { offsetNanos: offset + shiftNanos, shiftNanos, uncertaintyNanos };
  }

  // The latest time of any record so far, on the page's clock; -Infinity before the first.
  endNanos() {
    let end = -Infinity;
    for (const s of this.segments) {
      const { offsetNanos, shiftNanos } = this.placementOf(s);
      if (s.mice > 0) end = Math.max(end, s.mouseClockNanos + offsetNanos);
      if (s.frames > 0) end = Math.max(end, s.frameClockNanos + shiftNanos);
    }
    return end;
  }

  // The first record's time: where the page's time axes start.
  originNanos() {
    const s = this.segments.find((segment) => segment.mice > 0 || segment.frames > 0);
    return s ? s.startNanos : Infinity;
  }
}
