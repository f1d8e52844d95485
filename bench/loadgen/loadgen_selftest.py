#!/usr/bin/python3
"""Runs the load client against a scripted raw WebSocket server whose figures are known:
records sent with a latency offset, skipped and wrapping sequence numbers, a frame split
across two reads, two frames in one write, an interleaved FrameRecord, answered pings and
clients the server drops. The load client's JSON must report exactly those counts. Then two
refused handshakes must make it fail.

Each step waits for what it needs (the load client having read what was sent, a ping
answered), never for a time, so the figures do not depend on how busy the machine is.

usage: loadgen_selftest.py PATH_TO_LOADGEN
"""
import base64
import hashlib
import json
import socket
import struct
import subprocess
import sys
import threading
import time

LOADGEN = sys.argv[1]
OFFSET_NANOS = 2_000_000
# Bounds every wait, so that a fault ends the test with its figures rather than hanging.
DEADLINE_SECONDS = 20
GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def mouse_frame(sequence):
    # time.monotonic_ns() reads CLOCK_MONOTONIC, the clock the load client compares with.
    record = struct.pack(">BQffIIIIQ", 4, 0, 1.0, 0.0, 0x0200, 0, 0, sequence,
                         time.monotonic_ns() - OFFSET_NANOS)
    return b"\x82\x29" + record


FRAME_RECORD = b"\x82\x09" + struct.pack(">BQ", 0, 16_666_667)


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            raise RuntimeError("client closed during the handshake")
        data += chunk
    for line in data.split(b"\r\n"):
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"sec-websocket-key":
            return value.strip()
    raise RuntimeError("no Sec-WebSocket-Key")


def accept_for(key):
    return base64.b64encode(hashlib.sha1(key + GUID).digest())


def proc_address(address):
    host, port = address
    return "%08X:%04X" % (struct.unpack("=I", socket.inet_aton(host))[0], port)


def tcp_queues(ends):
    """Bytes sent and not yet acknowledged, and bytes received and not yet read, of the socket
    with these (local, remote) ends."""
    with open("/proc/net/tcp") as table:
        for line in table:
            fields = line.split()
            if (fields[1], fields[2]) == ends:
                return tuple(int(size, 16) for size in fields[4].split(":"))
    raise RuntimeError(f"no socket {ends} in /proc/net/tcp")


def wait_until_read(conn):
    """Waits until the load client has read everything sent on conn. Its end of the connection
    is on this machine too, so /proc/net/tcp shows what it has received and not read."""
    ours = (proc_address(conn.getsockname()), proc_address(conn.getpeername()))
    theirs = (ours[1], ours[0])
    deadline = time.monotonic() + DEADLINE_SECONDS
    # Acknowledged first: only then does an empty receive queue at the other end mean read.
    while tcp_queues(ours)[0] or tcp_queues(theirs)[1]:
        if time.monotonic() > deadline:
            raise TimeoutError("the load client did not read what was sent")
        time.sleep(0.001)


def answer_pings(conn, lock, stats, answered):
    """Answers every masked ping with a pong; notes an unmasked client frame."""
    buffer = b""
    with conn:
        while True:
            try:
                chunk = conn.recv(4096)
            except OSError:
                return
            if not chunk:
                return
            buffer = answer_buffered_pings(conn, lock, stats, answered, buffer + chunk)


def answer_buffered_pings(conn, lock, stats, answered, buffer):
    """Answers the whole frames in buffer; returns the rest."""
    while len(buffer) >= 2:
        masked, length = buffer[1] & 0x80, buffer[1] & 0x7F
        if len(buffer) < 2 + 4 + length:
            break
        if not masked:
            stats["unmasked"] += 1
        key, payload = buffer[2:6], buffer[6:6 + length]
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
        if buffer[0] & 0x0F == 0x9:
            try:
                with lock:
                    conn.sendall(bytes([0x8A, len(payload)]) + payload)
            except OSError:
                return b""
            stats["pongs"] += 1
            answered.set()
        buffer = buffer[6 + length:]
    return buffer


def script_a(conn, lock, answered):
    """Sequence 10, 11, frame, 13 (split across two reads), 14 and 17 in one write: 3 gaps;
    then, once a ping has been answered, the server drops it."""
    split = mouse_frame(13)
    # Held throughout, so that no pong lands inside the split frame.
    with lock:
        conn.sendall(mouse_frame(10))
        conn.sendall(mouse_frame(11) + FRAME_RECORD)
        conn.sendall(split[:20])
        wait_until_read(conn)
        conn.sendall(split[20:])
        conn.sendall(mouse_frame(14) + mouse_frame(17))
    if not answered.wait(DEADLINE_SECONDS):
        raise TimeoutError("no ping to answer")
    with lock:
        conn.shutdown(socket.SHUT_WR)


def script_b(conn, lock, answered):
    """Sequence numbers wrap without a gap, then 0 to 2 is one gap; then the server drops it."""
    with lock:
        for sequence in (4294967294, 4294967295, 0, 2):
            conn.sendall(mouse_frame(sequence))
        conn.shutdown(socket.SHUT_WR)


def serve(listener, scripts, response_for, stats):
    conns = []
    for _ in scripts:
        conn, _ = listener.accept()
        key = read_request(conn)
        conn.sendall(response_for(key))
        conns.append(conn)
    if response_for is not accept_response:
        return
    # The load client starts measuring as it takes the last response.
    for conn in conns:
        wait_until_read(conn)
    locks = [threading.Lock() for _ in conns]
    answered = [threading.Event() for _ in conns]
    for conn, lock, event in zip(conns, locks, answered):
        threading.Thread(target=answer_pings, args=(conn, lock, stats, event), daemon=True).start()
    for script, conn, lock, event in zip(scripts, conns, locks, answered):
        script(conn, lock, event)


def accept_response(key):
    return (b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            b"Sec-WebSocket-Accept: " + accept_for(key) + b"\r\n\r\n")


def run_loadgen(scripts, response_for, extra_args):
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    stats = {"pongs": 0, "unmasked": 0}
    server = threading.Thread(target=serve, args=(listener, scripts, response_for, stats), daemon=True)
    server.start()
    proc = subprocess.run([LOADGEN, "--port", str(listener.getsockname()[1]), "--clients", str(len(scripts)),
                           "--warmup", "0", "--connect-timeout", "5"] + extra_args,
                          capture_output=True, text=True, timeout=2 * DEADLINE_SECONDS)
    listener.close()
    return proc, json.loads(proc.stdout), stats


failures = []


def check(name, actual, expected):
    if actual != expected:
        failures.append(f"{name}: {actual!r}, expected {expected!r}")


# The figures of a scripted stream. The run ends when the server has dropped both clients.
proc, result, stats = run_loadgen([script_a, script_b], accept_response,
                                  ["--seconds", str(DEADLINE_SECONDS), "--ping-ms", "50"])
check("exit status", proc.returncode, 0)
for field, expected in {"received": 9, "frames": 1, "gaps": 4, "reordered": 0, "dropped": 2, "other": 0,
                        "protocol_errors": 0, "negative_latency": 0}.items():
    check(field, result.get(field), expected)
latency = result["latency_ns"]
for field in ("min", "p50", "p99", "max"):
    check(f"latency {field} at least the injected offset", latency[field] >= OFFSET_NANOS, True)
check("pings are masked", stats["unmasked"], 0)
check("pongs come back", result["pongs"] >= 1 and stats["pongs"] >= 1, True)
stream_result = result

# Refused handshakes end the run with an error.
refusals = [
    ("wrong accept key", lambda key: accept_response(b"x" + key), "Sec-WebSocket-Accept"),
    ("not 101", lambda key: b"HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n", "not 101"),
]
for name, response_for, reason in refusals:
    proc, result, _ = run_loadgen([None], response_for, ["--seconds", "1"])
    check(f"{name}: exit status", proc.returncode, 1)
    check(f"{name}: reason", reason in result.get("error", ""), True)

if failures:
    print("\n".join(failures))
    print(json.dumps(stream_result))
    sys.exit(1)
print("loadgen self-test: all figures as scripted")
