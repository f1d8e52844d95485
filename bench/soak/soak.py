#!/usr/bin/python3
"""Soak and fault driver for vantrel-synth, on 127.0.0.1 only.

Soak: records at 2,500/s to 100 steady clients (the load client, bench/loadgen), a load this
2-CPU machine carries with room, while other connections churn as fast as the server takes them:
connect, handshake, read a little, then a clean close, a reset or a half-close. The steady clients
must see no gap and no drop; afterwards the server's open descriptors and resident memory (from
/proc) must be back where they were.

Faults, each with what must hold, while the steady clients keep streaming: a reset in the middle
of a client frame, a half-open client, a flood of pings, 300 connections that never send their
request, a request sent one byte a second. Then on fresh servers of their own: a client that stops
reading, clients each sending a 64 MiB message in 16 MiB frames at once, and a crowd of
connections past a lowered descriptor limit that comes and goes.

The full form ends with the edge: 100 clients at 8,000 records/s, reported as a benchmark figure
and not checked.

Every process it starts is stopped by its PID; every wait has a deadline. Prints one line per
check and a closing 'N passed, N failed' line; exits 1 when a check failed.
"""

import argparse
import asyncio
import base64
import json
import os
import signal
import socket
import struct
import subprocess
import resource
import sys
import threading
import time

HOST = "127.0.0.1"
HANDSHAKE_LIMIT_SECONDS = 10
MAX_PENDING_HANDSHAKES = 256
QUEUE_BOUND = 262144
MIB = 1 << 20
STEADY_RATE = 2500  # records per second to each steady client
EDGE_RATE = 8000

FORMS = {
    # cycles: churn cycles at least; idle: connections that never send their request;
    # pings: the flood's size; big_clients: clients sending a 64 MiB message at once.
    "short": {"cycles": 1500, "idle": 300, "pings": 2000, "big_clients": 4, "stall_rate": 50000},
    "full": {"cycles": 12000, "idle": 300, "pings": 20000, "big_clients": 100, "stall_rate": 50000},
}


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        print(f"{'ok  ' if ok else 'FAIL'} {name}{': ' + detail if detail else ''}", flush=True)
        if ok:
            self.passed += 1
        else:
            self.failed += 1
        return ok


class Server:
    """One vantrel-synth process and what /proc tells about it."""

    def __init__(self, synth, rate, descriptor_limit=None):
        """With a descriptor limit, the server runs under it and its standard error is kept."""
        def lower_limit():
            hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
            resource.setrlimit(resource.RLIMIT_NOFILE, (descriptor_limit, hard))

        self.error_lines = []
        # No history: the soak watches the server's memory come back after its clients go, and a
        # held minute of records (bounded, and measured apart) would hide a leak in it.
        self.process = subprocess.Popen([synth, "--port", "0", "--rate", str(rate), "--history", "0"], stdout=subprocess.PIPE,
                                        stdin=subprocess.DEVNULL, text=True,
                                        stderr=subprocess.PIPE if descriptor_limit else None,
                                        preexec_fn=lower_limit if descriptor_limit else None)
        if descriptor_limit:
            threading.Thread(target=self._keep_errors, daemon=True).start()
        line = self.process.stdout.readline()
        if "ws://127.0.0.1:" not in line:
            self.stop()
            raise RuntimeError(f"vantrel-synth did not start: {line!r}")
        self.port = int(line.rsplit(":", 1)[1].strip("/\n"))
        self.pid = self.process.pid

    def _keep_errors(self):
        for line in self.process.stderr:
            self.error_lines.append(line.rstrip("\n"))

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.pid}/fd"))

    def socket_counts(self):
        """(sockets, other descriptors) the server holds, from one listing of its descriptors."""
        sockets = others = 0
        for fd in os.listdir(f"/proc/{self.pid}/fd"):
            try:
                target = os.readlink(f"/proc/{self.pid}/fd/{fd}")
            except OSError:
                continue  # closed between the listing and the look
            sockets += target.startswith("socket:")
            others += not target.startswith("socket:")
        return sockets, others

    def memory_kib(self, field):
        with open(f"/proc/{self.pid}/status") as status:
            for line in status:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
        raise RuntimeError(f"no {field} for {self.pid}")

    def rss_kib(self):
        return self.memory_kib("VmRSS")

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.kill(self.pid, signal.SIGKILL)
                self.process.wait()


async def wait_for(condition, deadline_seconds, interval=0.02):
    """Polls a condition until it holds or the deadline passes; True when it held."""
    end = time.monotonic() + deadline_seconds
    while True:
        if condition():
            return True
        if time.monotonic() >= end:
            return False
        await asyncio.sleep(interval)


# --- a small raw WebSocket client -------------------------------------------------------------

def request_bytes():
    key = base64.b64encode(os.urandom(16)).decode()
    return (f"GET / HTTP/1.1\r\nHost: {HOST}\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode()


def client_frame(opcode, payload=b"", fin=True, mask=None):
    mask = os.urandom(4) if mask is None else mask
    head = bytes([(0x80 if fin else 0) | opcode])
    n = len(payload)
    if n < 126:
        head += bytes([0x80 | n])
    elif n < 65536:
        head += bytes([0x80 | 126]) + struct.pack(">H", n)
    else:
        head += bytes([0x80 | 127]) + struct.pack(">Q", n)
    if mask == b"\0\0\0\0":
        return head + mask + payload
    return head + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(payload))


class Client:
    """A non-blocking socket driven by the event loop, with a frame parser for what the server sends."""

    def __init__(self, sock):
        self.sock = sock
        self.loop = asyncio.get_running_loop()
        self.buffer = bytearray()
        self.ended = False

    @classmethod
    async def connect(cls, port, receive_buffer=None):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.setblocking(False)
        if receive_buffer:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        try:
            await asyncio.get_running_loop().sock_connect(sock, (HOST, port))
        except OSError:
            sock.close()
            raise
        return cls(sock)

    async def handshake(self):
        await self.loop.sock_sendall(self.sock, request_bytes())
        while b"\r\n\r\n" not in self.buffer:
            if not await self.fill():
                return False
        end = self.buffer.index(b"\r\n\r\n") + 4
        ok = self.buffer.startswith(b"HTTP/1.1 101 ")
        del self.buffer[:end]
        return ok

    async def fill(self):
        """Reads what arrives; False at the end of the stream (or a reset)."""
        try:
            data = await self.loop.sock_recv(self.sock, 65536)
        except (ConnectionResetError, BrokenPipeError):
            data = b""
        if not data:
            self.ended = True
            return False
        self.buffer += data
        return True

    def frames(self):
        """Complete frames received so far, as (opcode, payload)."""
        out = []
        while len(self.buffer) >= 2:
            length = self.buffer[1] & 0x7F
            at = 2
            if length == 126:
                if len(self.buffer) < 4:
                    break
                length, at = struct.unpack(">H", self.buffer[2:4])[0], 4
            elif length == 127:
                if len(self.buffer) < 10:
                    break
                length, at = struct.unpack(">Q", self.buffer[2:10])[0], 10
            if len(self.buffer) < at + length:
                break
            out.append((self.buffer[0] & 0x0F, bytes(self.buffer[at:at + length])))
            del self.buffer[:at + length]
        return out

    async def until_end(self, deadline_seconds):
        """Reads and discards until the server closes; True when it did within the deadline."""
        try:
            async with asyncio.timeout(deadline_seconds):
                while await self.fill():
                    self.buffer.clear()
            return True
        except TimeoutError:
            return False

    def reset(self):
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        self.sock.close()

    def close(self):
        self.sock.close()


async def admitted(port):
    """True when a fresh client completes its handshake and receives a record."""
    try:
        client = await Client.connect(port)
    except OSError:
        return False
    try:
        async with asyncio.timeout(10):
            if not await client.handshake():
                return False
            while not any(opcode == 2 for opcode, _ in client.frames()):
                if not await client.fill():
                    return False
            return True
    except TimeoutError:
        return False
    finally:
        client.close()


# --- steady clients ---------------------------------------------------------------------------

class SteadyClients:
    """The load client with `clients` clients, measuring for `seconds` from the moment all are connected."""

    def __init__(self, loadgen, server, seconds, rate=STEADY_RATE, clients=100):
        self.process = subprocess.Popen(
            [loadgen, "--port", str(server.port), "--clients", str(clients), "--seconds", str(seconds), "--warmup",
             "0", "--server-pid", str(server.pid), "--expect-rate", str(rate), "--connect-timeout", "30"],
            stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)

    async def result(self, deadline_seconds):
        end = time.monotonic() + deadline_seconds
        while self.process.poll() is None and time.monotonic() < end:
            await asyncio.sleep(0.1)
        if self.process.poll() is None:
            self.stop()
            return {"error": "the load client did not finish"}
        lines = self.process.stdout.read().strip().splitlines()
        return json.loads(lines[-1]) if lines else {"error": "no output"}

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGTERM)
            self.process.wait()


# --- the soak ---------------------------------------------------------------------------------

async def churn_cycle(port, mode):
    """One churning connection; the mode picks how it ends. True when the cycle went as planned."""
    client = await Client.connect(port)
    try:
        async with asyncio.timeout(20):
            if not await client.handshake():
                return False
            while len(client.buffer) < 43:  # a record or so
                if not await client.fill():
                    return False
            if mode == 0:  # clean close: the server closes the connection after the client's close
                await client.loop.sock_sendall(client.sock, client_frame(0x8, struct.pack(">H", 1000)))
                return await client.until_end(20)
            if mode == 1:
                client.reset()
                return True
            client.sock.shutdown(socket.SHUT_WR)  # half-close: the end of the stream
            return await client.until_end(20)
    except (TimeoutError, OSError):
        return False
    finally:
        client.close()


async def churn(port, cycles, workers=8):
    done = 0
    failures = 0

    async def worker(index):
        nonlocal done, failures
        cycle = index
        while done < cycles:
            done += 1
            if not await churn_cycle(port, cycle % 3):
                failures += 1
            cycle += 1

    started = time.monotonic()
    await asyncio.gather(*(worker(i) for i in range(workers)))
    return done, failures, time.monotonic() - started


# --- faults on the soaked server ----------------------------------------------------------------

async def fault_reset_mid_frame(checks, server):
    client = await Client.connect(server.port)
    ok = await client.handshake()
    frame = client_frame(0x2, bytes(1000))
    await client.loop.sock_sendall(client.sock, frame[:500])
    client.reset()
    checks.check("reset mid-frame: the server goes on admitting clients", ok and await admitted(server.port))


async def fault_half_open(checks, server):
    client = await Client.connect(server.port)
    ok = await client.handshake()
    client.sock.shutdown(socket.SHUT_WR)
    closed = await client.until_end(10)
    client.close()
    checks.check("half-open client: the server closes its side", ok and closed)


async def fault_ping_flood(checks, server, count):
    client = await Client.connect(server.port)
    if not await client.handshake():
        client.close()
        return checks.check("ping flood", False, "handshake failed")
    payloads = [struct.pack(">Q", i) for i in range(count)]
    flood = b"".join(client_frame(0x9, p) for p in payloads)
    sender = asyncio.ensure_future(client.loop.sock_sendall(client.sock, flood))
    pongs, records, unexpected = [], 0, []
    # Reading goes on for some records after the last pong, which shows that no extra pong was
    # queued behind it.
    records_after_last_pong = 0
    try:
        async with asyncio.timeout(60):
            while len(pongs) < count or records_after_last_pong < 16:
                if not await client.fill():
                    break
                for opcode, payload in client.frames():
                    if opcode == 0xA:
                        pongs.append(payload)
                    elif opcode == 0x2:
                        records += 1
                        records_after_last_pong += len(pongs) >= count
                    else:
                        unexpected.append(opcode)
            await sender
    except TimeoutError:
        pass
    client.close()
    checks.check("ping flood: exactly one pong per ping, in order", pongs == payloads and not unexpected,
                 f"{count} pings, {len(pongs)} pongs, {records} records meanwhile")


async def fault_idle_connections(checks, server, count):
    """Connections that never send a request: the first 256 wait for the limit, the rest are closed
    at once, and new clients are admitted once the first ones have timed out."""
    clients = [await Client.connect(server.port) for _ in range(count)]
    closed_at_once = clients[MAX_PENDING_HANDSHAKES:]
    waiting = clients[:MAX_PENDING_HANDSHAKES]
    beyond_closed = all(await asyncio.gather(*(c.until_end(5) for c in closed_at_once)))
    # The first ones are still open: none has seen the end of its stream yet.
    probe_refused = not await admitted(server.port)
    waiting_open = not any(c.ended for c in waiting)
    checks.check(f"{count} silent connections: those past {MAX_PENDING_HANDSHAKES} closed at once",
                 beyond_closed and waiting_open, f"{len(closed_at_once)} closed, {len(waiting)} waiting")
    checks.check("silent connections: a client arriving while all slots are taken is closed", probe_refused)
    started = time.monotonic()
    timed_out = all(await asyncio.gather(*(c.until_end(HANDSHAKE_LIMIT_SECONDS + 20) for c in waiting)))
    elapsed = time.monotonic() - started
    checks.check("silent connections: the waiting ones are closed at the time limit, then clients are admitted",
                 timed_out and await admitted(server.port), f"closed after {elapsed:.1f}s")
    for client in clients:
        client.close()


async def fault_slow_request(checks, server):
    """A request sent one byte a second is cut at the time limit; others are admitted meanwhile."""
    client = await Client.connect(server.port)
    request = request_bytes()
    started = time.monotonic()
    others = []

    async def trickle():
        for byte in request:
            try:
                await client.loop.sock_sendall(client.sock, bytes([byte]))
            except OSError:
                return
            others.append(await admitted(server.port))
            await asyncio.sleep(1)  # the pace of the fault itself

    trickler = asyncio.ensure_future(trickle())
    cut = await client.until_end(HANDSHAKE_LIMIT_SECONDS + 20)
    elapsed = time.monotonic() - started
    trickler.cancel()
    no_response = not client.buffer
    client.close()
    checks.check("slow request: cut at the time limit without a response",
                 cut and no_response and elapsed >= HANDSHAKE_LIMIT_SECONDS - 1, f"cut after {elapsed:.1f}s")
    checks.check("slow request: other clients admitted meanwhile", len(others) >= 5 and all(others),
                 f"{sum(others)} of {len(others)} admitted")


# --- faults on servers of their own ---------------------------------------------------------------

async def fault_stalled_client(checks, synth, loadgen, rate, memory_bounds, count=4):
    """Clients that stop reading are dropped at the queue bound while a reading client misses
    nothing; each costs the server under 8 MiB on top of the records the queues share."""
    server = Server(synth, rate)
    try:
        reader = subprocess.Popen(
            [loadgen, "--port", str(server.port), "--clients", "1", "--seconds", "12", "--warmup", "0",
             "--connect-timeout", "30"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
        base_descriptors = server.descriptors()
        await wait_for(lambda: server.descriptors() >= base_descriptors + 1, 30)
        base_rss = server.rss_kib()
        stalled = [await Client.connect(server.port, receive_buffer=4096) for _ in range(count)]
        await asyncio.gather(*(c.handshake() for c in stalled))
        connected = server.descriptors()
        peak = base_rss

        def all_dropped():
            nonlocal peak
            peak = max(peak, server.rss_kib())
            return server.descriptors() <= connected - count

        were_dropped = await wait_for(all_dropped, 60, interval=0.01)
        growth = (peak - base_rss) / 1024
        ended = all(await asyncio.gather(*(c.until_end(30) for c in stalled)))
        for client in stalled:
            client.close()
        try:
            out, _ = reader.communicate(timeout=60)
            result = json.loads(out.strip().splitlines()[-1])
        except (subprocess.TimeoutExpired, IndexError, ValueError):
            os.kill(reader.pid, signal.SIGTERM)
            reader.wait()
            result = {"error": "no result"}
        checks.check(f"{count} stalled clients: dropped at the queue bound", were_dropped and ended)
        checks.check("stalled clients: the reading client misses nothing",
                     result.get("gaps") == 0 and result.get("dropped") == 0 and result.get("received", 0) > 0,
                     f"received {result.get('received')}, gaps {result.get('gaps')}, dropped {result.get('dropped')}")
        if memory_bounds:
            checks.check(f"stalled clients: server memory under {count} x 8 MiB", growth < count * 8,
                         f"{growth:.1f} MiB at most")
        else:
            print(f"     stalled clients: server memory grew {growth:.1f} MiB (not checked)", flush=True)
    finally:
        server.stop()


async def fault_big_messages(checks, synth, count, memory_bounds):
    """Clients each sending a 64 MiB message in 16 MiB frames at once: the server reads, checks and
    drops them, its resident memory staying under 64 MiB, and answers a ping after each."""
    # Few records: a hundred Python clients could not read 8,000 each per second while they send.
    server = Server(synth, 100)
    try:
        clients = [await Client.connect(server.port) for _ in range(count)]
        handshakes = await asyncio.gather(*(c.handshake() for c in clients))
        frame_payload = bytes(16 * MIB)  # with a zero mask the payload is sent as it is
        zero = b"\0\0\0\0"
        headers = [client_frame(0x2 if i == 0 else 0x0, b"", fin=(i == 3), mask=zero)[:2] for i in range(4)]
        frames = [bytes([h[0], 0x80 | 127]) + struct.pack(">Q", 16 * MIB) + zero for h in headers]
        peak = 0
        sending = True

        async def sample():
            nonlocal peak
            while sending:
                peak = max(peak, server.rss_kib())
                await asyncio.sleep(0.01)

        async def send(client):
            # Records keep arriving meanwhile: the client reads them, or it would be dropped as
            # one that stopped reading.
            async def pong():
                while True:
                    for opcode, payload in client.frames():
                        if opcode == 0xA:
                            return payload == b"after"
                    if not await client.fill():
                        return False

            reader = asyncio.ensure_future(pong())
            for head in frames:
                await client.loop.sock_sendall(client.sock, head)
                await client.loop.sock_sendall(client.sock, memoryview(frame_payload))
            await client.loop.sock_sendall(client.sock, client_frame(0x9, b"after"))
            return await reader

        sampler = asyncio.ensure_future(sample())
        try:
            async with asyncio.timeout(300):
                answered = await asyncio.gather(*(send(c) for c in clients), return_exceptions=True)
        except TimeoutError:
            answered = [False]
        sending = False
        await sampler
        peak = max(peak, server.memory_kib("VmHWM"))
        for client in clients:
            client.close()
        problems = [repr(a) for a in answered if a is not True]
        checks.check(f"{count} clients sending 64 MiB messages: each read whole, then a pong",
                     all(handshakes) and not problems, f"{len(problems)} not: {problems[:1]}" if problems else "")
        if memory_bounds:
            checks.check(f"{count} clients sending 64 MiB messages: server memory under 64 MiB", peak < 64 * 1024,
                         f"peak {peak / 1024:.1f} MiB")
        else:
            print(f"     {count} clients sending 64 MiB messages: server memory peaked at {peak / 1024:.1f} MiB "
                  "(not checked)", flush=True)
    finally:
        server.stop()


async def fault_descriptor_exhaustion(checks, synth, loadgen, limit=64, crowd=200, steady=8, seconds=12):
    """vantrel-synth under a descriptor limit of `limit`: a crowd of `crowd` connections, past what it
    can hold, comes and goes while steady clients stream. The steady clients miss nothing, a new
    client is served once the crowd has gone, the server keeps running, and the shortage is reported
    once, as one line on standard error."""
    server = Server(synth, STEADY_RATE, descriptor_limit=limit)
    try:
        base_descriptors = server.descriptors()
        clients = SteadyClients(loadgen, server, seconds, clients=steady)
        connected = await wait_for(lambda: server.descriptors() >= base_descriptors + steady, 30)
        # The crowd sends nothing: what the server takes of it waits for the handshake's time limit,
        # the rest waits in the listener's queue.
        crowd_clients = [await Client.connect(server.port) for _ in range(crowd)]
        reported = await wait_for(lambda: server.error_lines, 20)
        held = server.descriptors()
        for client in crowd_clients:
            client.close()
        served = await admitted(server.port)
        result = await clients.result(seconds + 60)
        lines = list(server.error_lines)
        checks.check(f"descriptor limit {limit}, {crowd} connections: the {steady} steady clients miss nothing",
                     connected and result.get("gaps") == 0 and result.get("dropped") == 0
                     and result.get("reordered") == 0 and result.get("protocol_errors") == 0
                     and result.get("received", 0) > 0,
                     f"received {result.get('received')}, gaps {result.get('gaps')}, dropped {result.get('dropped')}, "
                     f"error {result.get('error')}")
        checks.check("descriptor limit: a new client is served once the crowd has gone, the server still running",
                     reported and served and server.alive(), f"the server held {held} descriptors at the limit")
        expected = "vantrel-synth: Accepting connections failed: Too many open files"
        checks.check("descriptor limit: one report on standard error",
                     len(lines) == 1 and lines[0].startswith(expected), f"{lines[:3]}")
    finally:
        server.stop()


async def edge_figure(synth, loadgen, seconds):
    """100 clients at 8,000 records/s each, past what this machine carries: a figure, not a check."""
    server = Server(synth, EDGE_RATE)
    try:
        clients = SteadyClients(loadgen, server, seconds, rate=EDGE_RATE)
        r = await clients.result(seconds + 90)
        print(f"     edge (benchmark figure, not checked): 100 clients x {EDGE_RATE} records/s for {seconds:.0f}s: "
              f"received {r.get('received')} of {r.get('expected')} (ratio {r.get('delivered_ratio')}), "
              f"dropped {r.get('dropped')}, gaps {r.get('gaps')}, server CPU {r.get('server_cpu_pct')} %, "
              f"error {r.get('error')}", flush=True)
    finally:
        server.stop()


# --- the run ----------------------------------------------------------------------------------

async def run(args):
    form = dict(FORMS[args.form])
    if args.big_clients:
        form["big_clients"] = args.big_clients
    checks = Checks()
    server = Server(args.synth, STEADY_RATE)
    steady = None
    try:
        base_descriptors = server.descriptors()
        # Long enough for the churn and every fault; the load client ends on its own.
        steady = SteadyClients(args.loadgen, server, args.window)
        if not await wait_for(lambda: server.descriptors() >= base_descriptors + 100, 30):
            checks.check("steady clients connected", False)
            return checks
        # Warm up the allocator with a little churn before taking the baseline.
        await churn(server.port, 300)
        await wait_for(lambda: server.socket_counts()[0] == 1 + 100, 10)  # the listener and the steady clients
        # The runtime makes some of its descriptors only when first needed; the warm-up has made
        # them. What is not a socket stays; of the sockets, only the listener does.
        _, others_before = server.socket_counts()
        rss_before = server.rss_kib()
        cycles, failures, seconds = await churn(server.port, form["cycles"])
        checks.check("churn: every cycle went as planned", failures == 0,
                     f"{cycles} cycles in {seconds:.1f}s ({cycles / seconds:.0f}/s), {failures} failed")
        await fault_reset_mid_frame(checks, server)
        await fault_half_open(checks, server)
        await fault_ping_flood(checks, server, form["pings"])
        # The faults on servers of their own run while these wait for the time limit.
        await asyncio.gather(fault_idle_connections(checks, server, form["idle"]),
                             fault_stalled_client(checks, args.synth, args.loadgen, form["stall_rate"],
                                                  args.memory_bounds))
        await asyncio.gather(fault_slow_request(checks, server),
                             fault_big_messages(checks, args.synth, form["big_clients"], args.memory_bounds))
        result = await steady.result(args.window + 60)
        checks.check("soak: 100 steady clients saw no gap, no drop, no reordering",
                     result.get("gaps") == 0 and result.get("dropped") == 0 and result.get("reordered") == 0
                     and result.get("protocol_errors") == 0 and result.get("received", 0) > 0,
                     f"received {result.get('received')}, gaps {result.get('gaps')}, "
                     f"dropped {result.get('dropped')}, error {result.get('error')}")
        # Compared once every client has gone, the steady ones too: they leave when their window
        # ends, which on a slow machine can come before or after the faults are over.
        settled = await wait_for(lambda: server.socket_counts() == (1, others_before), 20)
        # Records queued for clients that fell behind while the faults took the CPU are released
        # as those clients catch up or go.
        margin = max(4096, rss_before // 10)
        await wait_for(lambda: server.rss_kib() <= rss_before + margin, 20)
        (sockets_after, others_after), rss_after = server.socket_counts(), server.rss_kib()
        descriptors = (f"listener and {others_before} other descriptors -> "
                       f"{sockets_after} sockets and {others_after} other descriptors")
        print(f"     server {descriptors}, RSS {rss_before} KiB -> {rss_after} KiB", flush=True)
        checks.check("soak: descriptors back where they were", settled, descriptors)
        checks.check("soak: resident memory back within a small margin", rss_after <= rss_before + margin,
                     f"{rss_before} -> {rss_after} KiB, margin {margin} KiB")
        checks.check("soak: the server is still running", server.alive())
    finally:
        if steady:
            steady.stop()
        server.stop()
    await fault_descriptor_exhaustion(checks, args.synth, args.loadgen)
    if args.form == "full":
        await edge_figure(args.synth, args.loadgen, 20)
    return checks


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--synth", required=True, help="path of vantrel-synth")
    parser.add_argument("--loadgen", required=True, help="path of the load client")
    parser.add_argument("--form", choices=sorted(FORMS), default="short")
    parser.add_argument("--window", type=float, default=None,
                        help="seconds the steady clients measure (default: 45 short, 120 full)")
    parser.add_argument("--big-clients", type=int, help="clients sending a 64 MiB message at once (default: the form's)")
    parser.add_argument("--without-memory-bounds", dest="memory_bounds", action="store_false",
                        help="report, without checking, the memory that stalled clients and 64 MiB messages cost")
    args = parser.parse_args()
    if args.window is None:
        args.window = 28 if args.form == "short" else 100
    checks = asyncio.run(run(args))
    print(f"soak: {checks.passed} passed, {checks.failed} failed")
    sys.exit(1 if checks.failed else 0)


if __name__ == "__main__":
    main()
