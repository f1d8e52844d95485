// The live stream's work off the page's main thread: receiving it (the program's /records batches,
// or the stream), keeping it (timeline, raw reports, capture store: live_capture.js) and working
// out its figures. The page gets a few small snapshots a second, each as `post` sends it:
//   {type: 'status', received, opens, decodeErrors, rawCount, status, holding, history, error,
//    records}: how the stream stands, every SNAPSHOT_MILLIS
//   {type: 'snapshot', snapshot, stalls, devices, focus, emittedMouseNanos, newest, ...status}:
//    the window's figures and plot series (statistics.js), its stalls (kept up as records arrive,
//    stall_search.js), the raw devices' figures, and the interval plot around a chosen stall;
//    only when records came since the last
// and asks it through take(request): {type: 'thresholds', thresholdsMillis}, {type: 'devices',
// table}, {type: 'focus', stall | null}, {type: 'pause', paused}, {type: 'stoodStill', notes}
// (/status.json's computer_stood_still as [{atUnixMillis, atStreamNanos, millis}], marked on the
// stalls they overlap and kept in a saved capture), {type: 'dropRuns', runs} (its
// hand_off_drop_runs as [{kind, records, sinceStreamNanos, atStreamNanos}], whose intervals are
// left out: drop_runs.js), and {type: 'capture', id}, which is answered
// {type: 'capture', id, blob}: the held stream as a capture file.

import { captureParts } from '../decode/capture.js';
import { MOUSE_TAG } from '../decode/records.js';
import { LiveCapture } from '../storage/live_capture.js';
import { intervalEnvelope } from '../analysis/mouse_analysis.js';
import { analyzeRaw } from '../analysis/raw_analysis.js';
import { DEFAULT_THRESHOLDS_MILLIS } from '../analysis/stall_analysis.js';
import { StallSearch, windowStalls } from '../analysis/stall_search.js';
import { markStoodStill, placeStoodStill } from '../analysis/stood_still.js';
import { leaveOutDropRuns } from '../analysis/drop_runs.js';
import { WINDOW_NANOS, analyze } from '../analysis/statistics.js';
import { BatchSource } from './batch_source.js';
import { BatchingReceiver } from './receiver.js';

export const SNAPSHOT_MILLIS = 200;
// The share of the worker's time its snapshots may take: on a machine too busy to work one out in
// SNAPSHOT_MILLIS / ANALYSIS_SHARE, they come less often, so that taking in records keeps up.
const ANALYSIS_SHARE = 0.25;
const FOCUS_NANOS = 100e6;
const MAX_STOOD_STILL = 10000; // notes kept, the newest
const DROP_RUN_TRIES = 5; // readings (a second apart) a drop run's record is waited for

export class LiveWork {
  // post(message): to the page; now(): milliseconds, the clock the stream's times are taken on.
  constructor(post, { now = () => performance.now(), every = (callback, millis) => setInterval(callback, millis) } = {}) {
    this.post = post;
    this.now = now;
    this.every = every;
    this.live = new LiveCapture();
    this.search = new StallSearch();
    this.thresholdsMillis = DEFAULT_THRESHOLDS_MILLIS;
    this.stoodStill = []; // the program's notes of the computer standing still, oldest first
    this.dropRuns = new Map(); // a hand-off drop run's kind and stamp -> readings it was waited for
    this.changed = false;
    this.paused = false;
    this.focus = null; // {stall, series}: the chosen stall's interval plot, made once when chosen
    this.emittedMouseNanos = 0; // every mouse delta taken: the newest's time on the program's clock
    this.newest = 0; // the newest record's number, when the records come numbered
    this.nextSnapshotMillis = -Infinity;
  }

  // Starts receiving: from the program's history at `origin` when given, else from `url`.
  start(url, origin = null) {
    const take = (message) => this.takeStream(message);
    const fromStream = () => new BatchingReceiver(url, take).start();
    if (origin) new BatchSource(origin, take, { onNoHistory: fromStream }).start();
    else fromStream();
    this.every(() => this.tick(), SNAPSHOT_MILLIS);
    return this;
  }

  takeStream(message) {
    if (message.type === 'records') {
      const { tag, deltaNanos, count } = message.columns;
      for (let i = 0; i < count; i++) if (tag[i] === MOUSE_TAG) this.emittedMouseNanos += deltaNanos[i];
      if (message.first !== undefined) this.newest = message.first + count - 1;
      // Whether the connection's records begin at the program's first (numbered 1): then its
      // stream times are known exactly (Timeline.mouseStreamPlacements).
      const { timeline } = this.live;
      const segment = timeline.segmentStarts.at(-1);
      if (segment.mouse === timeline.mouseCount && segment.frame === timeline.frameCount) segment.fromStart = message.first === 1;
    }
    if (this.live.take(message, this.now())) this.changed = true;
    if (message.type === 'state') this.post(this.status());
  }

  take(request) {
    switch (request.type) {
      case 'thresholds':
        this.thresholdsMillis = request.thresholdsMillis;
        this.changed = true;
        break;
      case 'devices':
        this.live.devices = request.table;
        this.changed = true;
        break;
      case 'stoodStill': {
        // /status.json gives the last 100: those newer than the newest kept are added.
        const newest = this.stoodStill.at(-1)?.atStreamNanos ?? -1;
        const added = request.notes.filter((n) => n.atStreamNanos > newest);
        if (added.length > 0) {
          this.stoodStill = [...this.stoodStill, ...added].slice(-MAX_STOOD_STILL);
          this.changed = true;
        }
        break;
      }
      case 'dropRuns': {
        const waiting = [];
        for (const run of request.runs) {
          const key = `${run.kind} ${run.atStreamNanos}`;
          const tries = this.dropRuns.get(key) ?? 0;
          if (tries < DROP_RUN_TRIES) waiting.push({ run, key, tries });
        }
        const outcomes = leaveOutDropRuns(waiting.map((w) => w.run), this.live.timeline);
        waiting.forEach((w, k) => this.dropRuns.set(w.key, outcomes[k] === 'waiting' ? w.tries + 1 : DROP_RUN_TRIES));
        if (outcomes.includes('left out')) this.changed = true;
        break;
      }
      case 'pause':
        this.paused = request.paused;
        this.changed = true;
        break;
      case 'focus':
        this.focus = request.stall ? { stall: request.stall, series: this.focusSeries(request.stall) } : null;
        this.changed = true;
        break;
      case 'capture':
        this.post({ type: 'capture', id: request.id, blob: new Blob(captureParts(this.live.store.segments(), this.live.devices, this.stoodStill), { type: 'application/octet-stream' }) });
        break;
      default:
        break;
    }
  }

  status() {
    const { live } = this;
    const nowMillis = this.now();
    return {
      type: 'status',
      received: live.received,
      opens: live.opens,
      decodeErrors: live.decodeErrors,
      rawCount: live.raw.count,
      records: live.timeline.mouseCount + live.timeline.frameCount,
      status: live.status(nowMillis),
      holding: live.holdingText(nowMillis),
      history: live.historyText(),
      error: live.errorText(nowMillis),
    };
  }

  tick() {
    const { timeline } = this.live;
    const startMillis = this.now();
    if (!this.changed || this.paused || timeline.mouseCount + timeline.frameCount === 0 || startMillis < this.nextSnapshotMillis) {
      this.post(this.status());
      return;
    }
    this.changed = false;
    this.post({ ...this.snapshot(), ...this.status(), type: 'snapshot' });
    const tookMillis = this.now() - startMillis;
    this.nextSnapshotMillis = startMillis + tookMillis / ANALYSIS_SHARE - SNAPSHOT_MILLIS / 2;
  }

  // The window's figures as the page shows them.
  snapshot() {
    const { timeline, raw } = this.live;
    const snapshot = analyze(timeline);
    snapshot.breakSeconds = timeline.breakNanos().map((nanos) => (nanos - snapshot.originNanos) / 1e9);
    const stalls = markStoodStill(windowStalls(timeline, snapshot, this.thresholdsMillis, this.search), timeline, placeStoodStill(this.stoodStill, timeline), this.thresholdsMillis);
    const fromMouse = timeline.firstMouseAtOrAfter(snapshot.originNanos + snapshot.startSeconds * 1e9, 0);
    const devices = raw.count > 0 ? analyzeRaw(raw, timeline, { windowNanos: WINDOW_NANOS, fromMouse }) : null;
    return { snapshot, stalls, devices, deviceTable: this.live.devices, focus: this.focus, emittedMouseNanos: this.emittedMouseNanos, newest: this.newest };
  }

  // The interval plot around a chosen stall ({index, millis}: the record ending it): made when it
  // is chosen, by its record's number, so it stays while the window slides and the rings wrap.
  focusSeries(stall) {
    const { timeline } = this.live;
    timeline.moveTimesToLatestPlacement();
    if (!(stall.index > timeline.firstMouse() && stall.index < timeline.mouseCount)) return null;
    const originNanos = timeline.originNanos();
    const startNanos = timeline.mouseNanos[timeline.mouseSlot(stall.index - 1)] - FOCUS_NANOS / 2;
    const endNanos = startNanos + stall.millis * 1e6 + FOCUS_NANOS;
    return intervalEnvelope(timeline, 0, startNanos, endNanos, originNanos);
  }
}
