#!/usr/bin/python3
"""What readers of /records cost the live stream: the longest time the Broadcaster waited for the
history's lock (vantrel-synth --report-lock-wait) while READERS threads ask /records for as much as
one answer holds (`after=0&since=600`: the last 1 MiB of records), one request after another, and
the producer emits RATE mouse records a second. The synths given run in turn, round after round
(so a before and an after take the same machine's noise); one JSON line per run, with the 1-minute
load average at its start and the answers the readers took.

  bench/history/records_lock.py --synth NAME=PATH [--synth NAME=PATH]
                                [--rate 8000] [--readers 8] [--seconds 10] [--rounds 3]
"""
import argparse
import json
import os
import re
import socket
import subprocess
import sys
import threading
import time

# The history fills before the readers start: 1 MiB of records is about 3 s at 8,000/s.
WARM_UP_SECONDS = 4


def read_answer(port):
    with socket.create_connection(("127.0.0.1", port), timeout=30) as connection:
        connection.sendall(b"GET /records?after=0&since=600 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        received = 0
        while True:
            chunk = connection.recv(1 << 20)
            if not chunk:
                return received
            received += len(chunk)


def measure(synth, rate, readers, seconds):
    arguments = [synth, "--port", "0", "--rate", str(rate), "--history", "60", "--report-lock-wait",
                 "--seconds", str(int(WARM_UP_SECONDS + seconds + 1))]
    server = subprocess.Popen(arguments, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    try:
        port = int(re.search(r":(\d+)/", server.stdout.readline()).group(1))
        time.sleep(WARM_UP_SECONDS)
        end = time.monotonic() + seconds
        answers, answer_bytes, lock = [0], [0], threading.Lock()

        def reader():
            while time.monotonic() < end:
                received = read_answer(port)
                with lock:
                    answers[0] += 1
                    answer_bytes[0] += received

        threads = [threading.Thread(target=reader) for _ in range(readers)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        output = server.stdout.read()  # the synth ends by itself after --seconds
        server.wait(timeout=30)
        wait = float(re.search(r"lock: ([0-9.]+) us", output).group(1))
        return {"longest_wait_us": wait, "answers": answers[0],
                "mean_answer_kib": round(answer_bytes[0] / max(answers[0], 1) / 1024, 1)}
    finally:
        if server.poll() is None:
            server.kill()
            server.wait(timeout=30)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--synth", action="append", required=True)
    parser.add_argument("--rate", type=int, default=8000)
    parser.add_argument("--readers", type=int, default=8)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    options = parser.parse_args()
    synths = [entry.split("=", 1) for entry in options.synth]
    for round_number in range(options.rounds):
        for name, path in synths:
            load = os.getloadavg()[0]
            result = measure(path, options.rate, options.readers, options.seconds)
            print(json.dumps({"round": round_number, "synth": name, "rate": options.rate, "readers": options.readers,
                              "load_1min": round(load, 1), **result}), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
