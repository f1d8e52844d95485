"""The benchmark command: builds the release binaries, measures vantrel-synth against the
ceiling peer and Node's ws on loopback, runs the micro benchmarks, and writes
docs/BENCHMARKS.md.

Every configuration is run on all three servers in turn, in rotating order, for each round;
the report gives medians over the rounds. Each run waits (boundedly) for a quiet machine,
uses a fresh loopback port and stops its server by PID.
"""
import argparse
import datetime
import os
import resource
import time

from . import configs, report, results, run, targets
from .repo import OUT_DIR, REPO, REPORT, find_executable, queue_bound_records


def parse_args(argv=None):
    parser = argparse.ArgumentParser(prog="scripts/bench", description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--warmup", type=float, default=2)
    parser.add_argument("--micro-min-time", default="0.2")
    parser.add_argument("--only-micro", action="store_true")
    parser.add_argument("--report-only", action="store_true", help="rewrite the report from the last results")
    return parser.parse_args(argv)


def main(argv=None):
    args = parse_args(argv)
    targets.check()
    results_path = os.path.join(OUT_DIR, "results.json")
    if args.report_only:
        saved = results.load(results_path)
        for key, value in saved["args"].items():
            setattr(args, key, value)
        report.write(REPORT, args, saved["matrix"], saved["nagle"], saved["memory"], saved["micro"],
                     saved["started"], saved["elapsed"], saved["syscalls"])
        return

    queue_bound = queue_bound_records()
    # 1,000 clients need more descriptors than the default soft limit on some machines.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 65536)), hard))

    started = datetime.datetime.now(datetime.timezone.utc)
    t0 = time.monotonic()
    run.build()
    servers = [s for s in configs.SERVERS if s == "ws" or find_executable(s)]
    missing = sorted(set(configs.SERVERS) - set(servers))
    if missing:
        run.log(f"bench: not built, left out: {', '.join(missing)}")
    matrix, nagle, memory, syscalls = {}, {}, {}, {}
    if not args.only_micro:
        matrix = run.run_matrix(args, servers)
        syscalls = run.run_syscalls(args, [s for s in servers if s != "ws"])
        if "vantrel-synth" in servers:
            nagle = run.run_nagle(args, ["vantrel-synth", "ceiling"])
            memory = run.run_memory(queue_bound)
    micro = run.run_micro(args)
    os.makedirs(OUT_DIR, exist_ok=True)
    elapsed = time.monotonic() - t0
    results.save(results_path, matrix, nagle, memory, micro, started, elapsed,
                 {"rounds": args.rounds, "seconds": args.seconds, "warmup": args.warmup}, syscalls)
    report.write(REPORT, args, matrix, nagle, memory, micro, started, elapsed, syscalls)
    run.log(f"bench: wrote {os.path.relpath(REPORT, REPO)} in {(time.monotonic() - t0) / 60:.1f} minutes")
