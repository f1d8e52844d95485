// What the program says about itself (/status.json, read once a second when it served the page),
// put in words a person needs: a mouse hook that Windows removed and vantrel installed again, an
// administrator window that hides the mouse from vantrel, a failure to accept connections, a
// recording, records dropped (and where, per kind, the latest run). Each notice stays while its cause does: a state while the program
// reports it, an event (a reinstall, records dropped) for HOLD_MILLIS after it. Pure: the time
// is passed in, and so is how a time of day is written.

export const HOLD_MILLIS = 60_000; // as long as the program holds its history by default

const count = (n) => n.toLocaleString('en-US');
const seconds = (millis) => (millis / 1000).toFixed(1);
const mib = (bytes) => (bytes / (1 << 20)).toFixed(1);

// The kinds of a {kind: count} object with a count above 0, in words ("12 mouse, 3 frame").
function byKind(counts) {
  return Object.entries(counts ?? {})
    .filter(([, n]) => Number(n) > 0)
    .map(([kind, n]) => `${count(Number(n))} ${kind.replace(/_/g, ' ')}`)
    .join(', ');
}

function total(value) {
  if (typeof value === 'number') return value;
  return Object.values(value ?? {}).reduce((sum, n) => sum + (typeof n === 'number' ? n : 0), 0);
}

export class StatusNotices {
  // timeOfDay(unixMillis) -> '21:03:11'.
  constructor(timeOfDay = (unixMillis) => new Date(unixMillis).toTimeString().slice(0, 8)) {
    this.timeOfDay = timeOfDay;
    this.seen = new Map(); // counter name -> {value, grewAtMillis}
  }

  // {value, grewAtMillis, by}: when a counter last grew since the page first read it (NaN: not
  // yet), and by how much within HOLD_MILLIS of that.
  grew(name, value, nowMillis) {
    const last = this.seen.get(name);
    if (!last) {
      this.seen.set(name, { value, grewAtMillis: NaN, by: 0 });
    } else if (value > last.value) {
      const recent = nowMillis - last.grewAtMillis < HOLD_MILLIS;
      this.seen.set(name, { value, grewAtMillis: nowMillis, by: (recent ? last.by : 0) + value - last.value });
    }
    return this.seen.get(name);
  }

  // [{key, text, atUnixMs?}] for one reading of /status.json at `nowMillis` (wall clock, Unix ms).
  // atUnixMs: the time an event is to be marked on the plots.
  take(status, nowMillis) {
    const notices = [];
    for (const reinstall of status.hook_reinstalls ?? []) {
      if (!(nowMillis - reinstall.at_unix_ms < HOLD_MILLIS)) continue;
      notices.push({
        key: `hook ${reinstall.at_unix_ms}`,
        atUnixMs: reinstall.at_unix_ms,
        text: `The mouse hook was silent for ${seconds(reinstall.silent_ms)} s while the cursor moved; Windows had removed it and vantrel installed it again at ${this.timeOfDay(reinstall.at_unix_ms)}`,
      });
    }
    if (status.admin_focus) {
      notices.push({ key: 'admin focus', text: 'An administrator window has focus: Windows shows vantrel no mouse events until it loses focus' });
    }
    const paused = status.accepting_paused;
    if (paused) {
      notices.push({ key: 'accepting', text: `Accepting connections failed: ${paused.reason} (since ${this.timeOfDay(paused.since_unix_ms)})` });
    }
    const recording = status.recording;
    if (recording) {
      notices.push({ key: 'recording', text: `Recording to ${recording.file} since ${this.timeOfDay(recording.since_unix_ms)}, ${mib(recording.bytes)} MiB so far` });
    }
    // Records nobody was connected to receive are still held for the page: no loss.
    const dropped = status.records_dropped ?? {};
    const queue = this.grew('client_queue_bound', total(dropped.client_queue_bound), nowMillis);
    if (nowMillis - queue.grewAtMillis < HOLD_MILLIS) {
      notices.push({ key: 'queue bound', text: `Records dropped: a client fell too far behind and was dropped with ${count(queue.by)} records it was never sent (at ${this.timeOfDay(queue.grewAtMillis)})` });
    }
    const handOff = this.grew('hand_off_full', total(dropped.hand_off_full), nowMillis);
    if (nowMillis - handOff.grewAtMillis < HOLD_MILLIS) {
      const kinds = byKind(dropped.hand_off_full);
      notices.push({ key: 'hand-off', text: `Records dropped: the program could not keep up and lost ${count(handOff.by)} records before sending them (at ${this.timeOfDay(handOff.grewAtMillis)}${kinds ? `; since it started: ${kinds}` : ''})` });
    }
    // Where they fell: the page leaves out the interval that spans each run (drop_runs.js).
    const runs = (status.hand_off_drop_runs ?? []).filter((r) => nowMillis - r.at_unix_ms < HOLD_MILLIS);
    for (const kind of ['mouse', 'frame', 'raw_mouse']) {
      const ofKind = runs.filter((r) => r.kind === kind);
      const last = ofKind.at(-1);
      if (!last) continue;
      const more = ofKind.length > 1 ? ` (${count(ofKind.length)} such runs in the last minute)` : '';
      const leftOut = kind === 'raw_mouse' ? '' : '; that interval left out';
      notices.push({ key: `drop run ${kind}`, text: `${count(last.records)} ${kind.replace(/_/g, ' ')} record${last.records === 1 ? '' : 's'} dropped by the program at ${this.timeOfDay(last.at_unix_ms)}${leftOut}${more}` });
    }
    return notices;
  }
}
