#!/usr/bin/python3
"""Debian's python3-websockets client against vantrel-synth, the program's server fed by a
synthetic producer.

Usage: python_peer_test.py PATH_TO_vantrel-synth
Starts the synth on a free port (also admitting https://allowed.example), runs each check on its
own connection, and stops the synth by its PID. Exits 0 when all pass.
"""
import asyncio
import logging
import subprocess
import sys
from collections import Counter

import websockets
from websockets.exceptions import ConnectionClosed, InvalidStatusCode
from websockets.frames import Opcode

MIB = 1024 * 1024
FRAME_TAG, MOUSE_TAG = 0, 4
SEQUENCE_OFFSET = 29  # the MouseRecord's time field, which carries the synth's sequence number
STEP_SECONDS = 60


class PongCounter(logging.Handler):
    """Counts the pong frames the client library reads, by payload (it logs each frame at debug level)."""

    def __init__(self):
        super().__init__(logging.DEBUG)
        self.pongs = Counter()

    def emit(self, record):
        if record.msg == "< %s" and record.args and record.args[0].opcode == Opcode.PONG:
            self.pongs[bytes(record.args[0].data)] += 1


PONGS = PongCounter()
logging.getLogger("websockets.client").addHandler(PONGS)
logging.getLogger("websockets.client").setLevel(logging.DEBUG)


def connect(uri, **options):
    # No keepalive pings of the library's own: every ping here is one the test sends. Messages
    # queue without bound, so the library keeps reading (and counting pongs) while a check sends.
    # The closing handshake waits for the server however long the step allows.
    return websockets.connect(uri + "any/path?q=1", ping_interval=None, max_size=None, max_queue=None,
                              close_timeout=3600, open_timeout=10, **options)


class Records:
    """What a connection has received: every message a binary record, MouseRecords in unbroken sequence."""

    def __init__(self):
        self.mice = 0
        self.frames = 0
        self.sequence = None

    def check(self, message):
        assert isinstance(message, bytes), f"text message {message!r}"
        if message[0] == FRAME_TAG:
            assert len(message) == 9, message.hex()
            self.frames += 1
            return
        assert message[0] == MOUSE_TAG and len(message) == 41, message.hex()
        sequence = int.from_bytes(message[SEQUENCE_OFFSET:SEQUENCE_OFFSET + 4], "big")
        if self.sequence is not None:
            assert sequence == (self.sequence + 1) % 2**32, f"{sequence} after {self.sequence}"
        self.sequence = sequence
        self.mice += 1

    async def take(self, ws, mice):
        """Reads until `mice` more MouseRecords have arrived."""
        target = self.mice + mice
        while self.mice < target:
            self.check(await ws.recv())

    async def take_to_end(self, ws):
        try:
            async for message in ws:
                self.check(message)
        except ConnectionClosed:
            pass


async def check_session(uri):
    records = Records()
    async with connect(uri, subprotocols=["chat"]) as ws:  # compression is offered by default
        assert ws.subprotocol is None and ws.extensions == [], (ws.subprotocol, ws.extensions)
        assert "Sec-WebSocket-Extensions" not in ws.response_headers
        await records.take(ws, 100)

        # After each of these messages, a ping of its own; the next ping's pong is a barrier for
        # a second pong to the one before, as the server answers in order.
        frame = bytes(range(256)) * (16 * MIB // 256)
        messages = [
            ("nothing", None),
            ("text", "h\u00e9llo \u2713 " * 1000),
            ("frame of 16 MiB", frame),  # one frame at the limit
            ("64 MiB in five fragments", iter([frame[:8 * MIB], frame, frame, frame, frame[8 * MIB:]])),
        ]
        for name, message in messages:
            if message is not None:
                await ws.send(message)
            await (await ws.ping(f"after {name}".encode()))
        await (await ws.ping(b"barrier"))
        for name, _message in messages:
            assert PONGS.pongs[f"after {name}".encode()] == 1, (name, PONGS.pongs)

        await records.take(ws, 100)
        assert records.frames > 0, "no FrameRecords"
        # The server ends the connection on the client's close, without a close of its own.
        await ws.close()
    assert ws.close_rcvd is None and ws.close_code == 1006, (ws.close_rcvd, ws.close_code)


async def check_refused_message(uri, message):
    records = Records()
    async with connect(uri) as ws:
        await records.take(ws, 10)
        sending = asyncio.create_task(ws.send(message))
        await records.take_to_end(ws)
        try:
            await sending
        except (ConnectionClosed, ConnectionResetError, BrokenPipeError):
            pass  # the server may end the connection before it has read the whole message
    assert ws.close_rcvd is None, ws.close_rcvd


async def check_origins(uri):
    for origin in ("http://localhost:5173", "http://127.0.0.1", "https://allowed.example"):
        async with connect(uri, origin=origin) as ws:
            await Records().take(ws, 1)
    for origin in ("https://evil.example", "http://localhost.evil.example", "null"):
        try:
            async with connect(uri, origin=origin):
                pass
            raise AssertionError(f"origin {origin} was admitted")
        except InvalidStatusCode as error:
            raise AssertionError(f"origin {origin} got an HTTP response: {error}")
        except (websockets.exceptions.InvalidMessage, ConnectionError, EOFError):
            pass  # closed without a response


async def main(uri):
    checks = [
        ("session", lambda: check_session(uri)),
        ("frame over 16 MiB", lambda: check_refused_message(uri, bytes(16 * MIB + 1))),
        ("message over 64 MiB", lambda: check_refused_message(uri, iter([bytes(16 * MIB)] * 4 + [b"x"]))),
        ("origins", lambda: check_origins(uri)),
    ]
    for name, check in checks:
        print(f"python peer: {name}", flush=True)
        await asyncio.wait_for(check(), STEP_SECONDS)


def run():
    synth = subprocess.Popen([sys.argv[1], "--port", "0", "--rate", "1000", "--frame-rate", "60",
                              "--allow-origin", "https://allowed.example"],
                             stdout=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    try:
        line = synth.stdout.readline()
        assert "ws://127.0.0.1:" in line, line
        asyncio.run(main(line[line.index("ws://"):].strip()))
        print("python peer: all checks passed")
    finally:
        synth.terminate()
        synth.wait(10)


if __name__ == "__main__":
    run()
