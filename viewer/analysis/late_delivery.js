// Reports delivered late: held back in the computer, then handed over in a bunch. Two reports of
// one device cannot reach the computer closer together than its own report interval (one report
// per poll), so reports far closer together than that, right after a long interval, were made on
// time and stamped late. The rule, for the interval ending at each report:
//  - its own interval: the median of the last OWN_SPAN intervals before it that were not
//    delivered late (at most REST_NANOS each; from the connection's start), so that a bunch
//    does not pull the interval it is judged against down with it;
//  - delivered late: under LATE_FACTOR times its own, in a run of such intervals that begins
//    right after an interval over HOLD_FACTOR times its own; the run ends at the first interval
//    not under LATE_FACTOR times its own.
// A report delayed on its own by d has an interval of its own + d and the next one of its own - d:
// for that to be under a quarter of its own, d is over three quarters of it, so the interval
// before is over 1.75 times its own; HOLD_FACTOR leaves room for jitter. Pure: intervals in,
// flags out, each report judged from those before it, so that it can be kept up as reports come.

import { REST_NANOS, SortedWindow } from './stall_analysis.js';

export const OWN_SPAN = 32;
export const LATE_FACTOR = 0.25;
export const HOLD_FACTOR = 1.5;

// The rule as the page, the saved report and the README state it.
export const LATE_RULE =
  `A report was delivered late (held back in the computer, then handed over in a bunch) when it came less than ${LATE_FACTOR * 100} % of the device's own interval ` +
  `after the one before, in a run of such reports right after an interval over ${HOLD_FACTOR} times its own (a device cannot report faster than it polls). ` +
  `Its own interval here: the median of the last ${OWN_SPAN} intervals before it that were not delivered late. ` +
  `Their intervals are left out of the interval figures (percentiles, spread, histograms, the interval plot) and counted as reports delivered late. ` +
  `A stall followed by such a bunch was held back in the computer; one followed by none was not received (the device, its cable or receiver sent nothing, or it was lost on the way).`;

// The rule kept up report by report: take(interval) judges the interval ending at the next report
// (NaN where unknown, as across a new connection) and returns 1 where it was delivered late.
export class LateDelivery {
  constructor() {
    this.window = new SortedWindow(OWN_SPAN);
    this.recent = new Float64Array(OWN_SPAN); // the window's intervals in arrival order, a ring
    this.held = 0;
    this.bunching = false; // the interval before was long, or delivered late
  }

  take(interval) {
    if (Number.isNaN(interval)) {
      // A new connection: maybe another device, or another rate.
      this.window.count = 0;
      this.held = 0;
      this.bunching = false;
      return 0;
    }
    const own = this.window.median();
    if (this.bunching && interval < LATE_FACTOR * own) return 1;
    this.bunching = interval > HOLD_FACTOR * own;
    if (!(interval <= REST_NANOS)) return 0;
    if (this.held >= OWN_SPAN) this.window.remove(this.recent[this.held % OWN_SPAN]);
    this.recent[this.held % OWN_SPAN] = interval;
    this.window.add(interval);
    this.held++;
    return 0;
  }
}

// Per interval (intervalsNanos[i]: the one ending at report i, NaN where unknown, as across a new
// connection): 1 where report i was delivered late. Returns {late: Uint8Array, count}.
export function lateDelivered(intervalsNanos) {
  const n = intervalsNanos.length;
  const late = new Uint8Array(n);
  const rule = new LateDelivery();
  let count = 0;
  for (let i = 0; i < n; i++) {
    late[i] = rule.take(intervalsNanos[i]);
    count += late[i];
  }
  return { late, count };
}
