#!/usr/bin/python3
"""Runs the load client against a scripted raw WebSocket server whose figures are known:
records sent with a latency offset, skipped and wrapping sequence numbers, a frame split
across writes, two frames in one write, an interleaved FrameRecord and a client the server
drops. The load client's JSON must report exactly those counts. Then two refused handshakes
must make it fail.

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


def answer_pings(conn, lock, stats):
    """Answers every masked ping with a pong; notes an unmasked client frame."""
    buffer = b""
    while True:
        try:
            chunk = conn.recv(4096)
        except OSError:
            return
        if not chunk:
            return
        buffer += chunk
        while len(buffer) >= 2:
            masked, length = buffer[1] & 0x80, buffer[1] & 0x7F
            if len(buffer) < 2 + 4 + length:
                break
            if not masked:
                stats["unmasked"] += 1
            key, payload = buffer[2:6], buffer[6:6 + length]
            payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
            if buffer[0] & 0x0F == 0x9:
                with lock:
                    conn.sendall(bytes([0x8A, len(payload)]) + payload)
                stats["pongs"] += 1
            buffer = buffer[6 + length:]


def script_a(conn, lock):
    """Sequence 10, 11, frame, 13 (split across two writes), 14 and 17 in one write: 3 gaps."""
    with lock:
        conn.sendall(mouse_frame(10))
        conn.sendall(mouse_frame(11) + FRAME_RECORD)
    split = mouse_frame(13)
    with lock:
        conn.sendall(split[:20])
    time.sleep(0.05)
    with lock:
        conn.sendall(split[20:])
        conn.sendall(mouse_frame(14) + mouse_frame(17))


def script_b(conn, lock):
    """Sequence numbers wrap without a gap, then 0 to 2 is one gap; then the server drops it."""
    with lock:
        for sequence in (4294967294, 4294967295, 0, 2):
            conn.sendall(mouse_frame(sequence))
    time.sleep(0.05)
    conn.shutdown(socket.SHUT_RDWR)
    conn.close()


def serve(listener, scripts, response_for, stats):
    conns = []
    for _ in scripts:
        conn, _ = listener.accept()
        key = read_request(conn)
        conn.sendall(response_for(key))
        conns.append(conn)
    if response_for is not accept_response:
        return
    time.sleep(0.3)  # the load client starts measuring once every handshake is done
    locks = [threading.Lock() for _ in conns]
    for conn, lock in zip(conns, locks):
        threading.Thread(target=answer_pings, args=(conn, lock, stats), daemon=True).start()
    for script, conn, lock in zip(scripts, conns, locks):
        script(conn, lock)
    stats["conns"] = conns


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
                          capture_output=True, text=True, timeout=30)
    listener.close()
    return proc, json.loads(proc.stdout), stats


failures = []


def check(name, actual, expected):
    if actual != expected:
        failures.append(f"{name}: {actual!r}, expected {expected!r}")


# The figures of a scripted stream.
proc, result, stats = run_loadgen([script_a, script_b], accept_response, ["--seconds", "1.5", "--ping-ms", "200"])
check("exit status", proc.returncode, 0)
for field, expected in {"received": 9, "frames": 1, "gaps": 4, "reordered": 0, "dropped": 1, "other": 0,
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
