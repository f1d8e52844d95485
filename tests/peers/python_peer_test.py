#!/usr/bin/python3
"""Debian's python3-websockets client against the test server built on the WebSocket layer.

Usage: python_peer_test.py PATH_TO_websocket_peer_server
Starts the server (which allows https://allowed.example besides the default origins), runs
every check on its own connection, and stops the server by its PID. Exits 0 when all pass.
"""
import asyncio
import hashlib
import logging
import subprocess
import sys

import websockets
from websockets.exceptions import ConnectionClosed, InvalidStatusCode
from websockets.frames import Opcode

MIB = 1024 * 1024
FRAME_RECORD = bytes(range(9))
MOUSE_RECORD = b"\x04" + b"\xee" * 40
STEP_SECONDS = 60


class FrameCounter(logging.Handler):
    """Counts the pong frames the client library reads (it logs each frame at debug level)."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.pongs = 0

    def emit(self, record):
        if record.msg == "< %s" and record.args and record.args[0].opcode == Opcode.PONG:
            self.pongs += 1


COUNTER = FrameCounter()
logging.getLogger("websockets.client").addHandler(COUNTER)
logging.getLogger("websockets.client").setLevel(logging.DEBUG)


def report(kind, payload):
    return bytes([kind]) + len(payload).to_bytes(8, "big") + hashlib.sha1(payload).digest()


def connect(port, **options):
    # No keepalive pings of the library's own: every ping here is one the test sends.
    return websockets.connect(f"ws://127.0.0.1:{port}/any/path?q=1", ping_interval=None, max_size=None,
                              close_timeout=10, open_timeout=10, **options)


async def expect_records(ws):
    assert await ws.recv() == FRAME_RECORD
    assert await ws.recv() == MOUSE_RECORD


async def check_session(port):
    async with connect(port, subprotocols=["chat"]) as ws:
        # Compression and the subprotocol were offered and not taken.
        assert ws.subprotocol is None and ws.extensions == [], (ws.subprotocol, ws.extensions)
        assert "Sec-WebSocket-Extensions" not in ws.response_headers
        await expect_records(ws)

        pongs_before = COUNTER.pongs
        pong = await ws.ping(b"abc")
        await pong
        # The report of a later message is a barrier: any second pong would have come before it.
        await ws.send(b"probe")
        assert await ws.recv() == report(2, b"probe")
        assert COUNTER.pongs - pongs_before == 1, COUNTER.pongs - pongs_before

        text = "h\u00e9llo \u2713 " * 1000
        await ws.send(text)
        assert await ws.recv() == report(1, text.encode())

        frame = bytes(range(256)) * (16 * MIB // 256)
        await ws.send(frame)  # one frame of exactly 16 MiB
        assert await ws.recv() == report(2, frame)

        fragments = [frame[:8 * MIB], frame, frame, frame, frame[8 * MIB:]]  # 64 MiB in five frames
        await ws.send(iter(fragments))
        assert await ws.recv() == report(2, b"".join(fragments))

        await ws.close()
    # The server closed the connection without answering the close.
    assert ws.close_rcvd is None and ws.close_code == 1006, (ws.close_rcvd, ws.close_code)


async def check_refused_message(port, send):
    async with connect(port) as ws:
        await expect_records(ws)
        try:
            await send(ws)
            await ws.recv()
            raise AssertionError("the server answered a message over the limit")
        except (ConnectionClosed, ConnectionResetError, BrokenPipeError):
            pass
    assert ws.close_rcvd is None, ws.close_rcvd


async def check_origins(port):
    for origin in ("http://localhost:5173", "http://127.0.0.1", "https://allowed.example"):
        async with connect(port, origin=origin) as ws:
            await expect_records(ws)
    for origin in ("https://evil.example", "http://localhost.evil.example", "null"):
        try:
            async with connect(port, origin=origin):
                pass
            raise AssertionError(f"origin {origin} was admitted")
        except InvalidStatusCode as error:
            raise AssertionError(f"origin {origin} got an HTTP response: {error}")
        except (websockets.exceptions.InvalidMessage, ConnectionError, EOFError):
            pass  # closed without a response


async def main(port):
    checks = [
        ("session", check_session(port)),
        ("frame over 16 MiB", check_refused_message(port, lambda ws: ws.send(bytes(16 * MIB + 1)))),
        ("message over 64 MiB", check_refused_message(
            port, lambda ws: ws.send(iter([bytes(16 * MIB)] * 4 + [b"x"])))),
        ("origins", check_origins(port)),
    ]
    for name, check in checks:
        print(f"python peer: {name}", flush=True)
        await asyncio.wait_for(check, STEP_SECONDS)


def run():
    server = subprocess.Popen([sys.argv[1], "--allow-origin", "https://allowed.example"],
                              stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    try:
        line = server.stdout.readline()
        assert line.startswith("port "), line
        asyncio.run(main(int(line.split()[1])))
        print("python peer: all checks passed")
    finally:
        server.kill()
        server.wait()


if __name__ == "__main__":
    run()
