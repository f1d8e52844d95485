// The program's notes of the computer standing still ({atStreamNanos, millis}, as /status.json and
// captures give them) put among the mouse records the page holds, so that the stalls they overlap
// are marked. Pure.

import { recountStalls } from './stall_analysis.js';

// The notes on the held mouse times' clock, [{atNanos, millis}], each placed by the segment whose
// held mouse records' stream times it overlaps (Timeline.mouseStreamPlacements: exact where the
// page holds the mouse records from the program's start; elsewhere a note lands outside every
// segment and is left out).
export function placeStoodStill(notes, timeline) {
  if (notes.length === 0) return [];
  const placements = timeline.mouseStreamPlacements();
  const held = (index) => timeline.mouseNanos[timeline.mouseSlot(index)];
  const placed = [];
  for (const note of notes) {
    const startNanos = note.atStreamNanos;
    const endNanos = startNanos + note.millis * 1e6;
    const p = placements.find((q) => startNanos < held(q.end - 1) - q.offsetNanos && endNanos > held(q.first) - q.offsetNanos);
    if (p) placed.push({ atNanos: startNanos + p.offsetNanos, millis: note.millis });
  }
  return placed;
}

// Stalls (recountStalls' result, the timeline's indices) with those the placed notes overlap
// marked and counted again: for the live window, whose search keeps no notes.
export function markStoodStill(stalls, timeline, placed, thresholdsMillis) {
  if (placed.length === 0 || stalls === null) return stalls;
  const at = (index) => timeline.mouseNanos[timeline.mouseSlot(index)];
  const stoodStill = stalls.over.index.map((i) => (placed.some((s) => s.atNanos < at(i) && s.atNanos + s.millis * 1e6 > at(i - 1)) ? 1 : 0));
  return recountStalls({ ...stalls, over: { ...stalls.over, stoodStill } }, thresholdsMillis);
}
