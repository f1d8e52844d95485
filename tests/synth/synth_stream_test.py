#!/usr/bin/python3
"""vantrel-synth against a real WebSocket peer (Debian's python3-websockets): clients receive
every MouseRecord as one binary message, in sequence and without gaps, at a paced rate and at
full speed; bad options end it with status 2 and one line of usage; --help prints the usage and ends with 0;
a port that is taken ends it with status 1 and one line naming the failure; --record onto a file
that is there ends it with status 1 and one line naming the file, the file untouched, unless
--overwrite is given."""

import asyncio
import os
import socket
import struct
import subprocess
import sys
import tempfile

import websockets

SYNTH = sys.argv[1]
TIME_LIMIT_SECONDS = 60


def check_help():
    finished = subprocess.run([SYNTH, "--help"], capture_output=True, text=True, timeout=10)
    assert finished.returncode == 0, finished.returncode
    assert finished.stdout.startswith("usage: vantrel-synth") and "--motion" in finished.stdout, finished.stdout
    assert finished.stderr == "", finished.stderr


def check_bad_options():
    for arguments in (["--bogus"], ["--rate", "fast"], ["--port"], ["--allow-origin", "example.com"]):
        finished = subprocess.run([SYNTH, *arguments], capture_output=True, text=True, timeout=10)
        assert finished.returncode == 2, (arguments, finished.returncode)
        assert finished.stdout == "", arguments
        lines = finished.stderr.splitlines()
        assert len(lines) == 1 and "usage: vantrel-synth" in lines[0], (arguments, finished.stderr)


def check_port_taken():
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", 0))
        holder.listen()
        port = holder.getsockname()[1]
        finished = subprocess.run([SYNTH, "--port", str(port)], capture_output=True, text=True, timeout=30)
    assert finished.returncode == 1, finished.returncode
    assert finished.stdout == "", finished.stdout
    lines = finished.stderr.splitlines()
    assert len(lines) == 1, finished.stderr
    assert lines[0].startswith(f"vantrel-synth: WebSocket Server Error: Failed to bind WebSocket server to port {port}: "), lines
    assert lines[0].endswith(" Another instance might be running."), lines


def check_existing_record_file():
    old = b"vantrel-capture/2\n\xff a recording someone keeps"
    with tempfile.TemporaryDirectory(prefix="vantrel-synth-") as folder:
        path = os.path.join(folder, "run.vcap")
        with open(path, "wb") as file:
            file.write(old)
        finished = subprocess.run([SYNTH, "--port", "0", "--record", path], capture_output=True, text=True,
                                  timeout=30)
        assert finished.returncode == 1, finished.returncode
        assert finished.stdout == "", finished.stdout
        lines = finished.stderr.splitlines()
        assert lines == [f"vantrel-synth: Cannot record to {path}: the file exists already; --overwrite replaces it"], \
            finished.stderr
        with open(path, "rb") as file:
            assert file.read() == old
        assert os.listdir(folder) == ["run.vcap"], os.listdir(folder)

        finished = subprocess.run([SYNTH, "--port", "0", "--record", path, "--overwrite", "--seconds", "1"],
                                  capture_output=True, text=True, timeout=30)
        assert finished.returncode == 0, (finished.returncode, finished.stderr)
        with open(path, "rb") as file:
            # Version 4 while the stand-still probe runs (as it does by default).
            assert file.read(19) == b"vantrel-capture/4\n\xff"
        assert os.listdir(folder) == ["run.vcap"], os.listdir(folder)


async def receive(uri, count):
    """The sequence numbers of the first `count` MouseRecords, and the FrameRecords seen."""
    sequences = []
    frames = 0
    client = await websockets.connect(uri, max_size=None, compression=None, ping_interval=None)
    try:
        while len(sequences) < count:
            message = await client.recv()
            assert isinstance(message, bytes), "text message"
            if message[0] == 0:
                assert len(message) == 9
                frames += 1
                continue
            assert len(message) == 41 and message[0] == 4, message.hex()
            dx, dy, kind, data, flags, time, _extra = struct.unpack(">ffIIIIQ", message[9:])
            assert (dx, dy, kind, data, flags) == (1.0, 0.0, 0x0200, 0, 0), message.hex()
            sequences.append(time)
    finally:
        # The server answers no close frame and keeps streaming: a closing handshake would only
        # wait for its time limit, so the connection is simply dropped.
        client.transport.abort()
        await client.wait_closed()
    return sequences, frames


def assert_unbroken(sequences):
    for previous, current in zip(sequences, sequences[1:]):
        assert current == (previous + 1) % 2**32, f"gap after {previous}: {current}"


async def stream(arguments, count, clients):
    synth = await asyncio.create_subprocess_exec(
        SYNTH, "--port", "0", *arguments, stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.PIPE)
    try:
        line = (await asyncio.wait_for(synth.stdout.readline(), 10)).decode()
        assert "ws://127.0.0.1:" in line, line
        uri = line[line.index("ws://"):].strip()
        results = await asyncio.wait_for(
            asyncio.gather(*(receive(uri, count) for _ in range(clients))), TIME_LIMIT_SECONDS)
        for sequences, _frames in results:
            assert_unbroken(sequences)
        return results
    finally:
        if synth.returncode is None:
            synth.terminate()
        status = await asyncio.wait_for(synth.wait(), 10)
    assert status == 0, status


async def main():
    check_help()
    check_bad_options()
    check_port_taken()
    check_existing_record_file()
    paced = await stream(["--rate", "2000", "--frame-rate", "60"], 3000, clients=2)
    assert all(frames > 0 for _sequences, frames in paced)
    # As fast as the server takes them: the producer waits for the clients, so none is dropped.
    await stream(["--rate", "0"], 50_000, clients=2)
    print("ok")


asyncio.run(main())
