"""Writes docs/BENCHMARKS.md from a run's results. Everything below KEPT_MARKER is written by
hand and kept from one report to the next."""
import json
import os
import platform
import subprocess
import time

from . import configs, targets
from .figures import mib, ratio, us
from .measure import summarize, summarize_syscalls, to_ns
from .repo import PEERS

KEPT_MARKER = "<!-- Written by hand: scripts/bench keeps everything from here on. -->"


def node_clock_is_monotonic():
    """Whether process.hrtime.bigint() reads CLOCK_MONOTONIC: a reading taken by node must fall
    between two CLOCK_MONOTONIC readings (time.monotonic_ns) taken around it."""
    before = time.monotonic_ns()
    out = subprocess.run(["node", "-e", "console.log(process.hrtime.bigint().toString())"],
                         capture_output=True, text=True).stdout
    after = time.monotonic_ns()
    return before <= int(out) <= after


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    with open(os.path.join(PEERS, "node_modules", "ws", "package.json")) as f:
        ws_version = json.load(f)["version"]
    return {"nproc": os.cpu_count(), "cpu": model, "kernel": platform.release(),
            "node": subprocess.run(["node", "--version"], capture_output=True, text=True).stdout.strip(),
            "ws": ws_version}


def write(path, settings, matrix, nagle, memory, micro, started, elapsed, syscalls=None):
    """Rewrites the report at `path`, keeping its hand-written end."""
    text = "\n".join(generated_lines(settings, matrix, nagle, memory, micro, started, elapsed, syscalls or {}))
    kept = ""
    if os.path.exists(path):
        with open(path) as f:
            previous = f.read()
        if KEPT_MARKER in previous:
            kept = previous[previous.index(KEPT_MARKER):]
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
        if kept:
            f.write("\n" + kept)


def generated_lines(settings, matrix, nagle, memory, micro, started, elapsed, syscalls):
    m = machine()
    lines = [
        "# Benchmarks",
        "",
        "How fast the streaming server delivers records, measured side by side with three peers that",
        "stream the same records the same way (one binary WebSocket message per 41-byte MouseRecord, the",
        "sequence number in `time`, the CLOCK_MONOTONIC emission instant in `dwExtraInfo`):",
        "",
        "- **vantrel-synth**: this project's server (the real fan-out, sessions and WebSocket layer) fed by a",
        "  synthetic producer instead of the mouse hook;",
        "- **ceiling**: `bench/peers/ceiling.cpp`, the least a server can do: one thread, epoll, pre-built",
        "  frames, one `send()` per record per client, no socket options (Nagle on, like vantrel);",
        "- **floor**: `bench/peers/floor.cpp`, the least a server of vantrel's own shape does: a producer",
        "  thread sleeping to each deadline, a condition-variable hand-off to a relay thread, a mutex-guarded",
        "  queue and an eventfd to one epoll thread that sends each record to each client with a `send()` of",
        "  its own; no socket options, a client dropped past vantrel's queue bound. What vantrel-synth spends",
        "  beyond it is its code's, not its design's;",
        f"- **ws**: Node {m['node']} with the npm package `ws` {m['ws']} (`bench/peers/ws-server.js`). `ws` sets",
        "  TCP_NODELAY on every connection by itself, so its small writes are never held back by Nagle.",
        "  Its `dwExtraInfo` is `process.hrtime.bigint()`, "
        + ("checked in this run to read CLOCK_MONOTONIC (a node reading falls between two CLOCK_MONOTONIC"
           " readings taken around it)." if node_clock_is_monotonic()
           else "**which did not read CLOCK_MONOTONIC in this run: its latencies are not comparable**."),
        "",
        f"Run on {started:%Y-%m-%d %H:%M} UTC with `scripts/bench` ({elapsed / 60:.1f} minutes), on {m['nproc']} CPUs",
        f"({m['cpu']}), Linux {m['kernel']}; binaries from the `native` preset (RelWithDebInfo, -O2).",
        f"Each run: {settings.warmup:g} s warm-up, then {settings.seconds:g} s measured by `bench/loadgen` (one epoll thread,",
        "latency = the client's CLOCK_MONOTONIC when a message has been read minus `dwExtraInfo`), all on",
        f"127.0.0.1. {settings.rounds} rounds, {max(settings.rounds, settings.floor_rounds)} in the configurations of the "
        "per-record table;",
        "each configuration on the servers in turn (rotating order);",
        "figures are medians over the rounds, except gaps and dropped clients (worst round) and delivered",
        "(lowest round). The load client and the server share the machine's CPUs with whatever else runs:",
        "each run first waits (up to 30 s, at most 4 minutes in all) for the CPUs to be at most 15% busy;",
        "how busy they were at the busiest start is noted below the table. While each run is measured, an",
        "idle thread of the harness sleeps 1 ms at a time: a wake-up over 20 ms late means the whole machine",
        "stood still (a virtual machine's host pauses it now and then, here for about 100 ms), which every",
        "server's latency shows alike. The latencies are medians over the rounds without such a stall while",
        "one remains; how many rounds had one is noted below the table.",
        "",
        "## Streaming matrix",
        "",
        "| configuration | server | msgs/s | vs ceiling | delivered | gaps | dropped | p50 µs | p90 µs | p99 µs | p99.9 µs | max µs | p50 vs ceiling | p99 vs ceiling | server CPU | loadgen CPU |",
        "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|",
    ]
    summary = {(config, server): summarize(matrix.get((config, server), []))
               for config in configs.KNOWN for server in configs.KNOWN_SERVERS}
    # The tables show what ran: all of it, or the part asked for with --server and --config.
    shown_configs = [c for c in configs.KNOWN if any((c, s) in matrix for s in configs.KNOWN_SERVERS)]
    shown_servers = [s for s in configs.KNOWN_SERVERS if any((c, s) in matrix for c in configs.KNOWN)]
    def matrix_row(config, server, s, ceiling):
        delivered = "–" if config.rate == 0 else f"{100 * s['delivered_min']:.2f}%"
        return (f"| {config.name} | {server} | {s['msgs_per_s']:,.0f} | {ratio(s['msgs_per_s'], ceiling.get('msgs_per_s'))} | "
                f"{delivered} | {s['gaps_max']} | {s['dropped_max']} | {us(s['p50'])} | {us(s['p90'])} | {us(s['p99'])} | "
                f"{us(s['p999'])} | {us(s['max'])} | {ratio(s['p50'], ceiling.get('p50'))} | {ratio(s['p99'], ceiling.get('p99'))} | "
                f"{s['server_cpu_pct']:.0f}% | {s['client_cpu_pct']:.0f}% |")

    lines += server_rows(summary, shown_configs, shown_servers, 16, matrix_row)
    busiest = max((s["busy_before_max"] for s in summary.values() if "error" not in s), default=0.0)
    measured = [s for s in summary.values() if "error" not in s]
    stalled = sum(s["stalled_rounds"] for s in measured)
    lines += ["", f"CPU figures are percent of one CPU over the measured window. Busiest machine at a run's start: "
              f"{100 * busiest:.0f}% of both CPUs. Runs in which the machine stood still: {stalled} of "
              f"{sum(s['runs'] for s in measured)}.", ""]

    lines += per_record_section(summary, syscalls, [c for c in configs.PER_RECORD if c in shown_configs], shown_servers)
    lines += wake_ups_section(summary, [c for c in configs.CLIENT_COUNTS if c in shown_configs], shown_servers)
    lines += targets_section(targets.Evidence(summary, frozenset(shown_configs), micro, memory, frozenset(shown_servers)))
    lines += nagle_section(nagle)
    lines += memory_section(memory, summary)
    lines += micro_section(micro)
    lines += [
        "## Reproducing",
        "",
        "```",
        "scripts/bench                 # everything above, about 20 minutes; rewrites this file",
        "scripts/bench --server floor --server vantrel-synth --config \"1 client at 8,000/s\" \\",
        "    --rounds 1 --floor-rounds 1   # a part of the matrix; writes build/bench/partial.md",
        "scripts/bench --server vantrel-synth --server vantrel-synth-own --server vantrel-synth-few --server floor \\",
        "    --config \"1 client at 8,000/s\" ... --config \"32 clients at 8,000/s\" --rounds 5 --syscall-rounds 0",
        "                              # the ways of resuming woken sessions by client count (all seven named)",
        "build/native/bench/peers/ceiling --port 23456 --rate 8000 &",
        "build/native/bench/loadgen/loadgen --port 23456 --clients 16 --seconds 5 --warmup 2 \\",
        "    --server-pid $! --expect-rate 8000 [--ping-ms 1000] [--stall-after 1]",
        "```",
        "",
        f"Raw results of the last run: `build/bench/{'partial-results' if settings.partial else 'results'}.json`.",
        "",
    ]
    return lines


def server_rows(summary, config_list, servers, columns, row):
    """A table line per configuration and server: `row(config, server, its summary, the ceiling's)`,
    or the run's error in a line of `columns` cells."""
    lines = []
    for config in config_list:
        ceiling = summary[(config, "ceiling")]
        for server in servers:
            s = summary[(config, server)]
            lines.append(f"| {config.name} | {server} | {s['error']} |" + " |" * (columns - 3) if "error" in s
                         else row(config, server, s, ceiling))
    return lines


def per_record_section(summary, syscalls, config_list, servers):
    if not any("error" not in summary[(config, server)] for config in config_list for server in servers):
        return []
    lines = ["## CPU, wake-ups and system calls per record", "",
             "The server's own cost over the measured window of the runs above, per record delivered to a client",
             "(a record sent to two clients counts twice): CPU time (utime + stime from /proc), context switches",
             "summed over its threads (/proc/PID/task/*/status), and, in a pass of their own because counting slows",
             "the server, system calls counted by `perf stat -e raw_syscalls:sys_enter,syscalls:sys_enter_futex`",
             "over the same window. Medians over the rounds. The floor is the cost of vantrel's own design (its",
             "hand-offs and threads) with nothing else on top.", "",
             "| configuration | server | CPU µs per record | vs ceiling | vs floor | voluntary switches | "
             "involuntary switches | system calls | of which futex |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    figure = lambda value, digits=2: "–" if value is None else f"{value:.{digits}f}"

    def per_record_row(config, server, s, ceiling):
        calls = summarize_syscalls(syscalls.get((config, server), []))
        floor = summary[(config, "floor")]
        return (f"| {config.name} | {server} | {figure(s['cpu_us_per_record'], 1)} | "
                f"{ratio(s['cpu_us_per_record'], ceiling.get('cpu_us_per_record'))} | "
                f"{ratio(s['cpu_us_per_record'], floor.get('cpu_us_per_record'))} | "
                f"{figure(s['voluntary_per_record'])} | {figure(s['involuntary_per_record'])} | "
                f"{figure(calls.get('syscalls_per_record'))} | {figure(calls.get('futex_per_record'))} |")

    lines += server_rows(summary, config_list, servers, 9, per_record_row)
    return lines + [""]


def wake_ups_section(summary, config_list, servers):
    """vantrel-synth beside the two ways of resuming woken sessions its rule chooses between, by
    client count, when those ways ran: each held to the better of the two."""
    ways = [w for w in configs.WAKE_UP_WAYS if w in servers]
    if not ways or targets.OURS not in servers or not config_list:
        return []
    lines = ["## Resuming woken sessions, by client count", "",
             "vantrel-synth (its rule) beside its two ways of resuming the sessions a fan-out pass woke:",
             " and ".join(f"`{w}` (`--session-wakeups {configs.WAKE_UP_WAYS[w]}`)" for w in ways) + ".",
             "Medians over the rounds, CPU per delivered record; \"vs better\" is each figure over the lower of",
             "the two ways'; \"rounds timed\" are those the latencies come from (the rounds in which the machine",
             "did not stand still), of all.", "",
             "| configuration | server | p50 µs | p99 µs | CPU µs per record | p50 vs better | p99 vs better | CPU vs better | rounds timed |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
    for config in config_list:
        best = {key: min((summary[(config, w)].get(key) or float("inf") for w in ways), default=None)
                for key in ("p50", "p99", "cpu_us_per_record")}
        for server in (targets.OURS, *ways):
            s = summary[(config, server)]
            if "error" in s:
                lines.append(f"| {config.name} | {server} | {s['error']} |" + " |" * 6)
                continue
            cpu = s["cpu_us_per_record"]
            vs = " | ".join(ratio(s[key], best[key] if best[key] != float("inf") else None)
                            for key in ("p50", "p99", "cpu_us_per_record"))
            lines.append(f"| {config.name} | {server} | {us(s['p50'])} | {us(s['p99'])} | "
                         f"{'–' if cpu is None else f'{cpu:.1f}'} | {vs} | {s['latency_rounds']} of {s['runs']} |")
    return lines + [""]


def targets_section(evidence):
    rows = [f"| {text} | {measured} | {'**not measured**' if met is None else 'met' if met else '**missed**'} |"
            for text, measured, met in targets.rows(evidence)]
    if not rows:
        return []
    return ["## Targets", "", "| target | measured | |", "|---|---:|---|", *rows, ""]


def nagle_section(nagle):
    if not nagle:
        return []
    lines = ["## Nagle and delayed ACKs", "",
             "vantrel sets no socket option on its connections, so Nagle's algorithm is on. While a client only",
             "reads, Linux acknowledges at once and small writes go out immediately; once the client sends",
             "something (here a masked ping every second) its ACKs are delayed and piggy-backed, and Nagle holds",
             "each small record until the previous one is acknowledged. 16 clients at 8,000/s:", "",
             "| server | client | msgs/s | delivered | gaps | p50 µs | p90 µs | p99 µs | p99.9 µs | max µs |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for name, rounds in nagle.items():
        s = summarize(rounds)
        if "error" in s:
            lines.append(f"| {name} | {s['error']} |" + " |" * 8)
            continue
        lines.append(f"| {name} | {s['msgs_per_s']:,.0f} | {100 * s['delivered_min']:.2f}% | {s['gaps_max']} | {us(s['p50'])} | "
                     f"{us(s['p90'])} | {us(s['p99'])} | {us(s['p999'])} | {us(s['max'])} |")
    return lines + [""]


def memory_section(memory, summary):
    if not memory:
        return []
    rss100 = summary[(configs.HUNDRED_CLIENTS, "vantrel-synth")].get("server_rss_kib")
    lines = ["## Memory (VmRSS of vantrel-synth)", "",
             f"- idle, producer running at 8,000/s, no client: {mib(memory['idle_kib'])}",
             f"- {configs.HUNDRED_CLIENTS.name}, at the end of the measured window (median): "
             + (mib(rss100) if rss100 else "–")]
    stall = memory.get("stall")
    if stall:
        samples = stall["samples"]
        peak = max((kib for _, kib, _ in samples), default=0)
        # The server's sockets: its listener plus the client's while it still serves it.
        connected = max((sockets for t, _, sockets in samples if t <= 1), default=0)
        dropped_at = next((t for t, _, sockets in samples if t > 1 and sockets < connected), None)
        series = ", ".join(f"{t:g} s {kib / 1024:.1f}" for t, kib, _ in samples[::2])
        lines += [
            f"- one client that stops reading after 1 s, producer at {stall['rate']:,}/s for {stall['seconds']} s "
            f"({stall['rate'] * stall['seconds']:,} records, more than the {stall['queue_bound']:,}-record queue bound): "
            f"peak {mib(peak)}, at the end {mib(samples[-1][1] if samples else 0)}; "
            + (f"the server closed the client's connection about {dropped_at:g} s into the run."
               if dropped_at is not None else "the server still held the client's connection at the end."),
            f"  RSS over time (MiB): {series}",
        ]
    return lines + [""]


def micro_section(micro):
    if not micro:
        return []
    lines = ["## Micro benchmarks", "",
             "Google Benchmark, median of 5 repetitions (`--benchmark_repetitions=5`); the programs are in",
             "`build/native/bench/micro/` and take the usual `--benchmark_filter=...` options.", "",
             "| program | benchmark | median time | CPU time | items/s | bytes/s |", "|---|---|---:|---:|---:|---:|"]
    for program, data in micro.items():
        for row in data.get("benchmarks", []):
            if row.get("aggregate_name") != "median":
                continue
            name = row["run_name"] if "run_name" in row else row["name"].rsplit("_median", 1)[0]
            items, size = row.get("items_per_second"), row.get("bytes_per_second")
            lines.append(f"| {program} | {name} | {to_ns(row['real_time'], row['time_unit']):,.1f} ns | "
                         f"{to_ns(row['cpu_time'], row['time_unit']):,.1f} ns | {'' if items is None else f'{items:,.0f}'} | "
                         f"{'' if size is None else f'{size / 2**20:,.0f} MiB/s'} |")
    context = next(iter(micro.values())).get("context", {})
    if context:
        lines += ["", f"Library build type `{context.get('library_build_type', '?')}`; CPU scaling "
                  f"{'on' if context.get('cpu_scaling_enabled') else 'off'}."]
    return lines + [""]
