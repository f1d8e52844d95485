#!/usr/bin/python3
"""vantrel-synth's stalls against a real WebSocket peer (Debian's python3-websockets): a hold shows as
one long interval and then the held reports back to back, a gap as one long interval with reports
missing and the usual intervals after it, for the mouse's stream and the raw devices'. The
stand-still probe sees the process stopped (SIGSTOP) for 50 ms: the note reaches /status.json and
the recording, which `node viewer/report.mjs` then reads; with --no-stall-probe there is none.

Usage: synth_stalls_test.py VANTREL_SYNTH NODE REPO"""

import asyncio
import json
import os
import signal
import struct
import sys
import tempfile
import time
import urllib.request
from pathlib import Path

import websockets

SYNTH, NODE, REPO = sys.argv[1], sys.argv[2], Path(sys.argv[3])
DEADLINE_SECONDS = 60
MS = 1_000_000


async def start(arguments):
    """The synth started on a free port, and that port."""
    synth = await asyncio.create_subprocess_exec(SYNTH, "--port", "0", *arguments, stdout=asyncio.subprocess.PIPE)
    line = (await asyncio.wait_for(synth.stdout.readline(), 10)).decode()
    assert "ws://127.0.0.1:" in line, line
    return synth, int(line.rsplit(":", 1)[1].strip().strip("/"))


async def stop(synth):
    if synth.returncode is None:
        synth.send_signal(signal.SIGTERM)
    await asyncio.wait_for(synth.wait(), 10)


def stood_still(port):
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/status.json", timeout=10) as answer:
        return json.load(answer)["computer_stood_still"]


def stop_for_50_ms(pid):
    os.kill(pid, signal.SIGSTOP)
    try:
        time.sleep(0.05)  # the stop itself, not a wait for anything
    finally:
        os.kill(pid, signal.SIGCONT)


async def received_until(port, mouse_sequence):
    """From the stream's start (its history): the mouse records' (delta ns, sequence) and the raw
    reports' deltas, until the mouse record with `mouse_sequence`."""
    mouse, raw = [], []
    client = await websockets.connect(f"ws://127.0.0.1:{port}/?history=60", max_size=None, compression=None,
                                      ping_interval=None)
    try:
        while True:
            message = await client.recv()
            (delta,) = struct.unpack(">Q", message[1:9])
            if message[0] == 4:
                sequence = struct.unpack(">I", message[29:33])[0]
                mouse.append((delta, sequence))
                if sequence >= mouse_sequence:
                    return mouse, raw
            elif message[0] == 5:
                raw.append(delta)
    finally:
        client.transport.abort()
        await client.wait_closed()


def median(values):
    return sorted(values)[len(values) // 2]


# Long enough that a machine busy elsewhere, which can hold a producer up for a good part of a
# second, neither hides a stall nor makes one of this length.
STALL_MS = 400


def check_hold(name, deltas):
    """A long interval, then the held reports back to back: far closer together than the 1 ms
    they were made apart (most of them: a machine busy elsewhere may break the run)."""
    assert deltas[0] >= (STALL_MS - 50) * MS, (name, deltas[0])
    assert median(deltas[1:STALL_MS - 10]) < 200_000, (name, deltas[1:STALL_MS - 10])


def check_gap(name, deltas):
    """A long interval, then reports made on time again, not a bunch: the next ones take about as
    long as they were made apart (a producer woken late catches up in a short bunch of its own,
    so half of it is the bound)."""
    assert deltas[0] >= (STALL_MS - 50) * MS, (name, deltas[0])
    assert sum(deltas[1:STALL_MS]) > STALL_MS // 2 * MS, (name, deltas[1:STALL_MS])


async def check_holds_and_gaps():
    # 1,000 reports a second from each; a hold at 2 s and a gap at 4 s.
    synth, port = await start(["--rate", "1000", "--raw-devices", "1", "--holds", f"2s:{STALL_MS}ms",
                               "--gaps", f"4s:{STALL_MS}ms", "--no-stall-probe"])
    try:
        mouse, raw = await asyncio.wait_for(received_until(port, 5000), DEADLINE_SECONDS)
    finally:
        await stop(synth)
    # The mouse's records carry their sequence numbers (n due at n ms): every held one arrives.
    sequences = [sequence for _, sequence in mouse]
    assert sequences[:2000 + STALL_MS] == list(range(2000 + STALL_MS)), "held, not lost"
    check_hold("mouse", [delta for delta, _ in mouse[2000:2000 + STALL_MS]])
    after_gap = next(i for i, sequence in enumerate(sequences) if sequence >= 4000)
    assert sequences[after_gap - 1] == 3999 and sequences[after_gap] in (4000 + STALL_MS, 4001 + STALL_MS), \
        sequences[after_gap - 1:after_gap + 1]
    check_gap("mouse", [delta for delta, _ in mouse[after_gap:after_gap + STALL_MS]])
    # The raw device's report n is due at n ms (give or take 5 % of its period) and is the nth
    # received from the start: the hold starts at report 2000, the gap leaves out those from 4000.
    hold = next(i for i in range(1990, 2010) if raw[i] >= (STALL_MS - 50) * MS)
    check_hold("raw", raw[hold:hold + STALL_MS])
    gap = next(i for i in range(3980, 4020) if raw[i] >= (STALL_MS - 50) * MS)
    check_gap("raw", raw[gap:gap + STALL_MS])


def recorded_stand_stills(path):
    data = path.read_bytes()
    header = b"vantrel-capture/4\n"
    assert data.startswith(header) and data[len(header)] == 0xFF, data[:32]
    lengths = {0: 9, 4: 41, 5: 29, 0xFD: 25}
    notes, at = [], len(header) + 9
    while at < len(data):
        if data[at] == 0xFD:
            notes.append(struct.unpack(">qQQ", data[at + 1:at + 25]))
        at += lengths[data[at]]
    assert at == len(data), (at, len(data))
    return notes


async def check_stand_still():
    with tempfile.TemporaryDirectory() as folder:
        recording = Path(folder) / "stood.vcap"
        synth, port = await start(["--rate", "1000", "--seconds", "10", "--record", str(recording)])
        try:
            before_ms = time.time() * 1000
            stop_for_50_ms(synth.pid)
            after_ms = time.time() * 1000

            def the_stop(note):
                # A busy machine may stop the process now and then too; this is the one that
                # covers the stop.
                return note["millis"] >= 40 and before_ms - 20 <= note["at_unix_ms"] <= after_ms

            deadline = time.monotonic() + DEADLINE_SECONDS
            while not any(the_stop(note) for note in stood_still(port)):
                assert time.monotonic() < deadline, stood_still(port)
                await asyncio.sleep(0.05)
            note = next(note for note in stood_still(port) if the_stop(note))
            assert set(note) == {"at_unix_ms", "at_stream_nanos", "millis"}, note
            assert 0 < note["at_stream_nanos"] < 60_000 * MS, note
            # The recording ends with the run, complete.
            status = await asyncio.wait_for(synth.wait(), DEADLINE_SECONDS)
            assert status == 0, status
        finally:
            await stop(synth)
        notes = recorded_stand_stills(recording)
        assert (note["at_unix_ms"], note["at_stream_nanos"]) in [(at_ms, at_ns) for at_ms, at_ns, _ in notes], (note, notes)
        report = await asyncio.create_subprocess_exec(NODE, str(REPO / "viewer/report.mjs"), str(recording),
                                                      stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.PIPE)
        out, err = await asyncio.wait_for(report.communicate(), DEADLINE_SECONDS)
        assert report.returncode == 0, (out, err)

    # Turned off: nothing noted, whatever happens.
    synth, port = await start(["--rate", "1000", "--no-stall-probe"])
    try:
        stop_for_50_ms(synth.pid)
        assert stood_still(port) == [], stood_still(port)
    finally:
        await stop(synth)


async def main():
    await check_stand_still()
    await check_holds_and_gaps()
    print("ok")


asyncio.run(main())
