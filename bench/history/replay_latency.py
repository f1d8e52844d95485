#!/usr/bin/python3
"""What history replays cost a live client: vantrel-synth streams RATE mouse records a second and
holds FILL seconds of them; one live client (bench/loadgen --clients 1) is measured for SECONDS
alone ("before"), then again for SECONDS while four clients ask for the whole history at once
(bench/loadgen --clients 4 --target /?history=600, joining half a second after the live one).
The synths given run in turn, round after round; one JSON line per measurement, with the
1-minute load average at its start, the live client's latency (µs), and what the live client and
the four received in their windows (mouse records, and numbers missing or out of order).

  bench/history/replay_latency.py --synth NAME=PATH [--synth NAME=PATH] --loadgen PATH
                                  [--rate 8000] [--fill 30] [--seconds 5] [--rounds 3]
"""
import argparse
import json
import os
import re
import subprocess
import sys
import time


def loadgen(path, port, clients, seconds, warmup, target="/"):
    return subprocess.Popen([path, "--port", str(port), "--clients", str(clients), "--seconds", str(seconds),
                             "--warmup", str(warmup), "--target", target],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)


def result(process):
    output, _ = process.communicate(timeout=120)
    return json.loads(output.strip().splitlines()[-1])


def latency_us(measured):
    return {name: round(value / 1000.0, 1) for name, value in measured["latency_ns"].items()}


def measure(synth, loadgen_path, rate, fill, seconds):
    server = subprocess.Popen([synth, "--port", "0", "--rate", str(rate), "--history", "600"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(re.search(r":(\d+)/", server.stdout.readline()).group(1))
        time.sleep(fill)
        load_before = os.getloadavg()[0]
        before = result(loadgen(loadgen_path, port, 1, seconds, 1))
        load_during = os.getloadavg()[0]
        live = loadgen(loadgen_path, port, 1, seconds, 1)
        time.sleep(0.5)
        # Their window runs from their join until after the live one's has ended.
        replays = loadgen(loadgen_path, port, 4, seconds + 1.5, 0, "/?history=600")
        during = result(live)
        replayed = result(replays)
        return [
            {"window": "before", "load_1min": round(load_before, 1), "live_latency_us": latency_us(before),
             "live_received": before["received"], "live_gaps": before["gaps"]},
            {"window": "during", "load_1min": round(load_during, 1), "live_latency_us": latency_us(during),
             "live_received": during["received"], "live_gaps": during["gaps"],
             "replay_clients_received": replayed["received"], "replay_clients_gaps": replayed["gaps"],
             "replay_clients_reordered": replayed["reordered"], "replay_clients_dropped": replayed["dropped"]},
        ]
    finally:
        server.kill()
        server.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--synth", action="append", required=True)
    parser.add_argument("--loadgen", required=True)
    parser.add_argument("--rate", type=int, default=8000)
    parser.add_argument("--fill", type=float, default=30)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    synths = [entry.split("=", 1) for entry in options.synth]
    for round_number in range(options.rounds):
        for name, path in synths:
            for line in measure(path, options.loadgen, options.rate, options.fill, options.seconds):
                print(json.dumps({"round": round_number, "synth": name, "rate": options.rate,
                                  "held_seconds": options.fill, **line}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
