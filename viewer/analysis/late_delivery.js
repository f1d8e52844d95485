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

// Per interval (intervalsNanos[i]: the one ending at report i, NaN where unknown, as across a new
// connection): 1 where report i was delivered late. Returns {late: Uint8Array, count}.
export function lateDelivered(intervalsNanos) {
  const n = intervalsNanos.length;
  const late = new Uint8Array(n);
  const window = new SortedWindow(OWN_SPAN);
  const recent = new Float64Array(OWN_SPAN); // the window's intervals in arrival order, a ring
  let held = 0;
  let count = 0;
  let bunching = false; // the interval before was long, or delivered late
  for (let i = 0; i < n; i++) {
    const interval = intervalsNanos[i];
    if (Number.isNaN(interval)) {
      // A new connection: maybe another device, or another rate.
      window.count = 0;
      held = 0;
      bunching = false;
      continue;
    }
    const own = window.median();
    if (bunching && interval < LATE_FACTOR * own) {
      late[i] = 1;
      count++;
      continue;
    }
    bunching = interval > HOLD_FACTOR * own;
    if (!(interval <= REST_NANOS)) continue;
    if (held >= OWN_SPAN) window.remove(recent[held % OWN_SPAN]);
    recent[held % OWN_SPAN] = interval;
    window.add(interval);
    held++;
  }
  return { late, count };
}
