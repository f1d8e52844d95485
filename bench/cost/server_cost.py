#!/usr/bin/python3
"""What the streaming server costs the machine: the CPU time of vantrel-synth (all its threads:
producer, event bridge, workers), read from /proc, per second of wall time, while it streams
`--motion` records at a rate with 144 frames a second to nobody, to a recording only, or to one
native client (bench/loadgen). Runs the cases in turn, for each synth given (so a before and an
after take the same machine's noise), round after round, and prints one JSON line per measurement.

  bench/cost/server_cost.py --synth NAME=PATH [--synth NAME=PATH] --loadgen PATH
                            [--rates 1000,8000] [--seconds 10] [--rounds 3]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


def measure(synth, loadgen, rate, case, seconds, folder):
    arguments = [synth, "--port", "0", "--motion", "--rate", str(rate), "--frame-rate", "144"]
    if case == "recording":
        arguments += ["--record", os.path.join(folder, "cost.vcap")]
    server = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    client = None
    try:
        port = int(re.search(r":(\d+)/", server.stdout.readline()).group(1))
        if case == "client":
            client = subprocess.Popen([loadgen, "--port", str(port), "--clients", "1", "--seconds", str(seconds + 6),
                                       "--warmup", "1"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(3)  # warm-up: connections made, queues settled
        start_cpu, start = cpu_seconds(server.pid), time.monotonic()
        time.sleep(seconds)
        used, wall = cpu_seconds(server.pid) - start_cpu, time.monotonic() - start
        return 100.0 * used / wall
    finally:
        for process in (client, server):
            if process is not None and process.poll() is None:
                process.kill()
                process.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--synth", action="append", required=True)
    parser.add_argument("--loadgen", required=True)
    parser.add_argument("--rates", default="1000,8000")
    parser.add_argument("--cases", default="none,recording,client")
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    synths = [entry.split("=", 1) for entry in options.synth]
    with tempfile.TemporaryDirectory(prefix="vantrel-cost-") as folder:
        for round_number in range(options.rounds):
            for rate in map(int, options.rates.split(",")):
                for case in options.cases.split(","):
                    for name, path in synths:
                        if case == "recording" and name == "before":
                            continue  # the program before had no recording
                        load = os.getloadavg()[0]
                        percent = measure(path, options.loadgen, rate, case, options.seconds, folder)
                        print(json.dumps({"round": round_number, "synth": name, "rate": rate, "case": case,
                                          "cpu_percent_of_a_core": round(percent, 1), "load_1min": round(load, 1)}),
                              flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
