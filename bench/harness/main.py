"""The benchmark command: builds the release binaries, measures vantrel-synth against the
ceiling and floor peers and Node's ws on loopback, runs the micro benchmarks, and writes
docs/BENCHMARKS.md.

Every configuration is run on all the servers in turn, in rotating order, for each round;
the report gives medians over the rounds. Each run waits (boundedly) for a quiet machine,
uses a fresh loopback port and stops its server by PID. With --server or --config only that
part of the matrix runs (and its system-call count), and its report goes to
build/bench/partial.md instead.
"""
import argparse
import datetime
import os
import resource
import time

from . import configs, report, results, run, targets
from .repo import OUT_DIR, REPO, REPORT, queue_bound_records


def parse_args(argv=None):
    parser = argparse.ArgumentParser(prog="scripts/bench", description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--floor-rounds", type=int, default=5,
                        help="rounds at least in the configurations held to the floor (1, 2 and 16 clients at 8,000/s)")
    parser.add_argument("--syscall-rounds", type=int, default=None,
                        help="rounds of the system-call count (default: --rounds; 0 leaves it out)")
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--warmup", type=float, default=2)
    parser.add_argument("--micro-min-time", default="0.2")
    parser.add_argument("--only-micro", action="store_true")
    parser.add_argument("--report-only", action="store_true", help="rewrite the report from the last results")
    parser.add_argument("--server", action="append", choices=configs.KNOWN_SERVERS,
                        help="measure only this server (repeatable); the report goes to build/bench/partial.md. "
                             f"{' and '.join(configs.WAKE_UP_WAYS)} are vantrel-synth with the two ways of "
                             "resuming woken sessions its rule chooses between, measured only when named")
    parser.add_argument("--config", action="append", metavar="NAME",
                        help='measure only the configuration of this name, e.g. "1 client at 8,000/s" (repeatable); '
                             "the report goes to build/bench/partial.md; the client counts "
                             f"{', '.join(str(c.clients) for c in configs.CLIENT_COUNTS if c not in configs.MATRIX)} "
                             "at 8,000/s are measured only when named")
    args = parser.parse_args(argv)
    try:
        args.matrix = tuple(configs.by_name(name) for name in args.config) if args.config else configs.MATRIX
    except KeyError as error:
        parser.error(error.args[0])
    args.servers = tuple(s for s in configs.KNOWN_SERVERS if s in args.server) if args.server else configs.SERVERS
    args.partial = bool(args.server or args.config)
    return args


def main(argv=None):
    args = parse_args(argv)
    targets.check()
    results_path = os.path.join(OUT_DIR, "partial-results.json" if args.partial else "results.json")
    report_path = os.path.join(OUT_DIR, "partial.md") if args.partial else REPORT
    if args.report_only:
        saved = results.load(results_path)
        for key, value in saved["args"].items():
            setattr(args, key, value)
        report.write(report_path, args, saved["matrix"], saved["nagle"], saved["memory"], saved["micro"],
                     saved["started"], saved["elapsed"], saved["syscalls"])
        return

    queue_bound = queue_bound_records()
    # 1,000 clients need more descriptors than the default soft limit on some machines.
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, 65536)), hard))

    started = datetime.datetime.now(datetime.timezone.utc)
    t0 = time.monotonic()
    run.build()
    servers = [s for s in args.servers if s == "ws" or run.executable(s)]
    missing = sorted(set(args.servers) - set(servers))
    if missing:
        run.log(f"bench: not built, left out: {', '.join(missing)}")
    matrix, nagle, memory, syscalls, micro = {}, {}, {}, {}, {}
    if not args.only_micro:
        matrix = run.run_matrix(args, servers, args.matrix)
        syscalls = run.run_syscalls(args, [s for s in servers if s != "ws"], args.matrix)
        if "vantrel-synth" in servers and not args.partial:
            nagle = run.run_nagle(args, ["vantrel-synth", "ceiling"])
            memory = run.run_memory(queue_bound)
    if not args.partial:
        micro = run.run_micro(args)
    os.makedirs(OUT_DIR, exist_ok=True)
    elapsed = time.monotonic() - t0
    results.save(results_path, matrix, nagle, memory, micro, started, elapsed,
                 {"rounds": args.rounds, "floor_rounds": args.floor_rounds, "seconds": args.seconds,
                  "warmup": args.warmup, "syscall_rounds": args.syscall_rounds}, syscalls)
    report.write(report_path, args, matrix, nagle, memory, micro, started, elapsed, syscalls)
    run.log(f"bench: wrote {os.path.relpath(report_path, REPO)} in {(time.monotonic() - t0) / 60:.1f} minutes")
