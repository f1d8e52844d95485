"""Statistics over the load client's JSON results and Google Benchmark's output."""
import statistics


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def summarize(rounds):
    """One configuration on one server over the rounds: medians, except the worst round's gaps
    and dropped clients and the lowest round's delivered fraction. The latencies leave out the
    rounds in which the whole machine stood still (`machine_stalls_ms`) while any other remains."""
    ok = [r for r in rounds if "error" not in r]
    if not ok:
        return {"error": rounds[0].get("error", "no run") if rounds else "not run"}
    still = [r for r in ok if not r.get("machine_stalls_ms")]
    timed = still or ok
    lat = lambda key: median([r["latency_ns"][key] for r in timed])
    per_record = lambda key, scale=1: median([per_delivered_record(r, key, scale) for r in ok])
    return {
        "runs": len(ok),
        "errors": len(rounds) - len(ok),
        "stalled_rounds": len(ok) - len(still),
        "latency_rounds": len(timed),
        "msgs_per_s": median([r["msgs_per_s"] for r in ok]),
        "delivered_min": min((r.get("delivered_ratio", 1.0) for r in ok), default=None),
        "gaps_max": max(r["gaps"] for r in ok),
        "dropped_max": max(r["dropped"] for r in ok),
        "p50": lat("p50"), "p90": lat("p90"), "p99": lat("p99"), "p999": lat("p999"), "max": lat("max"),
        "server_cpu_pct": median([r.get("server_cpu_pct") for r in ok]),
        "client_cpu_pct": median([100 * r["client_cpu_s"] / r["seconds"] for r in ok]),
        "server_rss_kib": median([r.get("server_rss_kib") for r in ok]),
        "cpu_us_per_record": per_record("server_cpu_s", 1e6),
        "voluntary_per_record": per_record("server_voluntary_switches"),
        "involuntary_per_record": per_record("server_involuntary_switches"),
        "busy_before_max": max(r["busy_before"] for r in rounds),
    }


def per_delivered_record(result, key, scale=1):
    """A server figure counted over the measured window, per record delivered to a client in it
    (so a record sent to two clients counts twice), or None when the run has no such figure."""
    delivered = result.get("msgs_per_s", 0) * result.get("seconds", 0)
    value = result.get(key)
    return None if value is None or delivered <= 0 else scale * value / delivered


def summarize_syscalls(rounds):
    """System calls and futex calls per delivered record over the rounds of a counting pass."""
    ok = [r for r in rounds if "error" not in r and "syscalls" in r]
    if not ok:
        return {"error": rounds[0].get("error", "not counted") if rounds else "not run"}
    return {"runs": len(ok),
            "syscalls_per_record": median([per_delivered_record(r["syscalls"], "all") for r in ok]),
            "futex_per_record": median([per_delivered_record(r["syscalls"], "futex") for r in ok])}


def to_ns(value, unit):
    return value * {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[unit]


def micro_median_ns(micro, bench_name, case_prefix):
    """The median real time of a micro benchmark case, or None when it was not run."""
    for row in micro.get(bench_name, {}).get("benchmarks", []):
        if row["name"].startswith(case_prefix) and row.get("aggregate_name") == "median":
            return to_ns(row["real_time"], row["time_unit"])
    return None
