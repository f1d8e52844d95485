"""Builds the binaries and runs them: each server on a fresh loopback port, measured by the
load client, every process stopped by its PID."""
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time

from . import configs
from .repo import BUILD, PEERS, REPO, find_executable


def log(*parts):
    print(*parts, file=sys.stderr, flush=True)


def build():
    log("bench: building release binaries (native preset)")
    subprocess.run(["cmake", "--preset", "native"], cwd=REPO, stdout=subprocess.DEVNULL, check=True)
    targets = ["loadgen", "ceiling", "floor", "vantrel-synth", "micro_benches"]
    # Targets that do not exist yet (while a part is being written) are left out.
    help_text = subprocess.run(["cmake", "--build", "--preset", "native", "--target", "help"], cwd=REPO,
                               capture_output=True, text=True).stdout
    present = [t for t in targets if f"{t}:" in help_text]
    subprocess.run(["cmake", "--build", "--preset", "native", "-j2", "--target", *present], cwd=REPO,
                   stdout=subprocess.DEVNULL, check=True)
    if not os.path.isdir(os.path.join(PEERS, "node_modules", "ws")):
        subprocess.run(["npm", "ci", "--silent", "--no-audit", "--no-fund"], cwd=PEERS, check=True)


def executable(server):
    """The program a server runs: vantrel-synth for its wake-up ways too."""
    return find_executable("vantrel-synth" if server in configs.WAKE_UP_WAYS else server)


def server_command(server, port, rate):
    args = ["--port", str(port), "--rate", str(rate), "--frame-rate", "0"]
    if server == "ws":
        return ["node", os.path.join(PEERS, "ws-server.js"), *args]
    if server in configs.WAKE_UP_WAYS:
        args += ["--session-wakeups", configs.WAKE_UP_WAYS[server]]
    path = executable(server)
    return [path, *args] if path else None


def cpu_times():
    with open("/proc/stat") as f:
        fields = [int(x) for x in f.readline().split()[1:]]
    idle = fields[3] + fields[4]
    return idle, sum(fields)


# Seconds the whole benchmark may spend waiting for a quiet machine, so that it stays bounded
# however busy the machine is.
QUIET_WAIT_BUDGET = [240.0]


def wait_for_quiet(max_wait_seconds=30.0, busy_limit=0.15):
    """Waits until the machine's CPUs are at most `busy_limit` busy over half a second, at most
    `max_wait_seconds` and within the budget; returns the busy fraction seen last."""
    started = time.monotonic()
    deadline = started + min(max_wait_seconds, max(0.0, QUIET_WAIT_BUDGET[0]))
    while True:
        idle0, total0 = cpu_times()
        time.sleep(0.5)
        idle1, total1 = cpu_times()
        busy = 1.0 - (idle1 - idle0) / max(1, total1 - total0)
        if busy <= busy_limit or time.monotonic() >= deadline:
            QUIET_WAIT_BUDGET[0] -= max(0.0, time.monotonic() - started - 0.5)
            return busy


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_listening(port, proc, timeout=10.0):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            return False
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.05)
    return False


def stop(proc):
    if proc.poll() is None:
        os.kill(proc.pid, signal.SIGTERM)
        try:
            proc.wait(timeout=3)
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait()


def socket_count(pid):
    """Sockets the process holds open: its listener and one per connected client."""
    count = 0
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            count += os.readlink(f"/proc/{pid}/fd/{fd}").startswith("socket:")
        except OSError:
            pass
    return count


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Server:
    """One server process on a fresh port, stopped by its PID on exit."""

    def __init__(self, server, rate):
        self.port = free_port()
        cmd = server_command(server, self.port, rate)
        # The server stays in this session, with the load client: Linux's autogroup gives every
        # session an equal share of the CPUs, which would cap a server with several busy threads
        # at one CPU while the load client takes the other, whatever the server's efficiency.
        self.proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     stdin=subprocess.DEVNULL)

    def __enter__(self):
        if not wait_listening(self.port, self.proc):
            stop(self.proc)
            raise RuntimeError("server did not start listening")
        return self

    def __exit__(self, *exc):
        stop(self.proc)


class MachineStallProbe:
    """A thread that sleeps 1 ms at a time and notes each wake-up more than `limit_ms` late that
    falls in the measured window (from `window_start` on, monotonic seconds): the whole machine
    stood still then (this virtual machine's host pauses it for about 100 ms now and then), which
    shows in every server's latency alike and says nothing about any of them."""

    def __init__(self, window_start, limit_ms=20.0):
        self.window_start = window_start
        self.limit_ms = limit_ms
        self.stalls_ms = []
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)

    def _watch(self):
        last = time.monotonic()
        while not self._done.wait(0.001):
            now = time.monotonic()
            if now >= self.window_start and (now - last) * 1000 > self.limit_ms:
                self.stalls_ms.append(round((now - last) * 1000, 1))
            last = now

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._done.set()
        self._thread.join()


def loadgen_command(port, pid, clients, rate, seconds, warmup, extra=()):
    return [find_executable("loadgen"), "--port", str(port), "--clients", str(clients), "--seconds", str(seconds),
            "--warmup", str(warmup), "--server-pid", str(pid), "--expect-rate", str(rate), *extra]


def measure(server, config, settings, extra=()):
    """One run of the load client against a fresh server; its JSON result, or the error."""
    busy = wait_for_quiet()
    try:
        with Server(server, config.rate) as s:
            cmd = loadgen_command(s.port, s.proc.pid, config.clients, config.rate, settings.seconds, settings.warmup,
                                  ["--connect-timeout", "15", *extra])
            with MachineStallProbe(time.monotonic() + settings.warmup) as probe:
                proc = subprocess.run(cmd, capture_output=True, text=True,
                                      timeout=settings.warmup + settings.seconds + 60)
            result = json.loads(proc.stdout)
            result["machine_stalls_ms"] = probe.stalls_ms
    except (RuntimeError, subprocess.TimeoutExpired, json.JSONDecodeError) as error:
        result = {"error": str(error)}
    result["busy_before"] = round(busy, 3)
    return result


def run_matrix(settings, servers, matrix=configs.MATRIX):
    """Every configuration on every server, in rotating order, for each round; the rounds past
    `--rounds` measure only the configurations that want more (configs.rounds_for):
    (configuration, server) -> [result per round]."""
    results = {}
    for round_index in range(max((configs.rounds_for(config, settings) for config in matrix), default=0)):
        for config in matrix:
            if round_index >= configs.rounds_for(config, settings):
                continue
            order = servers[round_index % len(servers):] + servers[:round_index % len(servers)]
            for server in order:
                result = measure(server, config, settings)
                results.setdefault((config, server), []).append(result)
                log(f"round {round_index + 1} {config.name:34} {server:14} "
                    + (result.get("error") or f"{result['msgs_per_s']:>11.0f} msg/s  p50 {result['latency_ns']['p50'] / 1000:8.1f} us  "
                       f"p99 {result['latency_ns']['p99'] / 1000:8.1f} us  gaps {result['gaps']}  dropped {result['dropped']}"))
    return results


SYSCALL_EVENTS = {"all": "raw_syscalls:sys_enter", "futex": "syscalls:sys_enter_futex"}


def perf_counts_syscalls():
    """Whether `perf stat` can count system call tracepoints here (it needs the linux-perf package
    and the right to trace)."""
    try:
        probe = subprocess.run(["perf", "stat", "-x,", "-e", SYSCALL_EVENTS["all"], "--", "true"],
                               capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired):
        return False
    return probe.returncode == 0 and "not supported" not in probe.stderr and "<not" not in probe.stderr


def count_syscalls(server, config, settings):
    """One run in which perf counts the server's system calls over the load client's measured
    window (perf starts when the warm-up ends); the load client's JSON result with the counts."""
    busy = wait_for_quiet()
    try:
        with Server(server, config.rate) as s:
            cmd = loadgen_command(s.port, s.proc.pid, config.clients, config.rate, settings.seconds, settings.warmup,
                                  ["--connect-timeout", "15"])
            client = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            try:
                time.sleep(settings.warmup)  # perf counts for the measured window, not the warm-up
                perf = subprocess.run(["perf", "stat", "-x,", "-e", ",".join(SYSCALL_EVENTS.values()), "-p",
                                       str(s.proc.pid), "--", "sleep", str(settings.seconds)],
                                      capture_output=True, text=True, timeout=settings.seconds + 30)
                out, _ = client.communicate(timeout=settings.warmup + settings.seconds + 60)
            finally:
                stop(client)
            result = json.loads(out)
    except (RuntimeError, subprocess.TimeoutExpired, json.JSONDecodeError) as error:
        return {"error": str(error), "busy_before": round(busy, 3)}
    counts = {}
    for line in perf.stderr.splitlines():
        fields = line.split(",")
        for key, event in SYSCALL_EVENTS.items():
            if len(fields) > 2 and fields[2] == event and fields[0].isdigit():
                counts[key] = int(fields[0])
    result["busy_before"] = round(busy, 3)
    if len(counts) == len(SYSCALL_EVENTS):
        result["syscalls"] = {**counts, "seconds": settings.seconds, "msgs_per_s": result["msgs_per_s"]}
    return result


def run_syscalls(settings, servers, matrix=configs.MATRIX):
    """(configuration, server) -> [counting run per round], for the per-record configurations in
    `matrix`, `--syscall-rounds` times (`--rounds` unless given)."""
    results = {}
    rounds = settings.rounds if settings.syscall_rounds is None else settings.syscall_rounds
    if rounds == 0:
        return results
    if not perf_counts_syscalls():
        log("bench: perf cannot count system calls here; left out")
        return results
    for round_index in range(rounds):
        for config in [c for c in configs.PER_RECORD if c in matrix]:
            for server in servers:
                result = count_syscalls(server, config, settings)
                results.setdefault((config, server), []).append(result)
                calls = result.get("syscalls")
                log(f"round {round_index + 1} {config.name:34} {server:14} "
                    + (f"{calls['all'] / (calls['msgs_per_s'] * calls['seconds']):6.2f} system calls per record"
                       if calls else result.get("error", "perf counted nothing")))
    return results


NAGLE_CONFIG = configs.SIXTEEN_CLIENTS
NAGLE_CLIENTS = (("without pings", []), ("a ping every 1,000 ms", ["--ping-ms", "1000"]))


def run_nagle(settings, servers):
    results = {}
    for _ in range(settings.rounds):
        for server in servers:
            for label, extra in NAGLE_CLIENTS:
                results.setdefault(f"{server} | {label}", []).append(measure(server, NAGLE_CONFIG, settings, extra))
    return results


# One client that stops reading after a second, against a producer fast enough to pass the
# per-client queue bound within the run.
STALL_RATE, STALL_SECONDS = 100_000, 12


def run_memory(queue_bound):
    if STALL_RATE * STALL_SECONDS <= queue_bound:
        raise ValueError(f"the stalled client's run sends {STALL_RATE * STALL_SECONDS:,} records, "
                         f"not past the {queue_bound:,}-record queue bound")
    memory = {}
    wait_for_quiet()
    with Server("vantrel-synth", 8000) as s:
        time.sleep(2)  # the idle figure is the resident size after two seconds of production
        memory["idle_kib"] = rss_kib(s.proc.pid)
    # The server's RSS and sockets are sampled throughout.
    wait_for_quiet()
    with Server("vantrel-synth", STALL_RATE) as s:
        cmd = loadgen_command(s.port, s.proc.pid, 1, STALL_RATE, STALL_SECONDS, 0, ["--stall-after", "1"])
        client = subprocess.Popen(cmd, stdout=subprocess.PIPE, text=True)
        try:
            samples = []
            started = time.monotonic()
            while client.poll() is None:
                samples.append((round(time.monotonic() - started, 1), rss_kib(s.proc.pid), socket_count(s.proc.pid)))
                time.sleep(0.5)
            result = json.loads(client.stdout.read())
        finally:
            stop(client)
    memory["stall"] = {"rate": STALL_RATE, "seconds": STALL_SECONDS, "queue_bound": queue_bound,
                       "samples": samples, "result": result}
    return memory


def run_micro(settings):
    micro = {}
    directory = os.path.join(BUILD, "bench", "micro")
    if not os.path.isdir(directory):
        return micro
    for name in sorted(os.listdir(directory)):
        path = os.path.join(directory, name)
        if not (name.endswith("_bench") and os.access(path, os.X_OK) and os.path.isfile(path)):
            continue
        wait_for_quiet()
        out = subprocess.run([path, "--benchmark_format=json", "--benchmark_repetitions=5",
                              "--benchmark_report_aggregates_only=true", f"--benchmark_min_time={settings.micro_min_time}"],
                             capture_output=True, text=True, timeout=300)
        micro[name] = json.loads(out.stdout)
        log(f"micro {name}: done")
    return micro
