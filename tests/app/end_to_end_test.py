#!/usr/bin/python3
"""End-to-end test of vantrel.exe: the real program under Wine on the test X display, with
Linux WebSocket clients on 127.0.0.1:12345, pointer input made with xdotool, and its dialogs
read and dismissed by dialog_probe.exe running beside it.

Every process started here is stopped by its PID; Wine's output goes to files, never to a
pipe read to its end. Exits 77 (skipped) only when there is no X display.
"""
import argparse
import asyncio
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import websockets
import websockets.exceptions

PORT = 12345
URI = f"ws://127.0.0.1:{PORT}/"
SKIP = 77

FRAME_TAG, MOUSE_TAG, RAW_MOUSE_TAG = 0, 4, 5
WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_MOUSEWHEEL = 0x200, 0x201, 0x202, 0x20A
RI_MOUSE_LEFT_BUTTON_DOWN, RI_MOUSE_LEFT_BUTTON_UP, RI_MOUSE_WHEEL = 0x0001, 0x0002, 0x0400
RAW_INPUT_COMMAND = 0x0040  # the system menu's "Raw input (per device)"


class Failure(Exception):
    pass


def log(message):
    if os.environ.get("VANTREL_E2E_VERBOSE"):
        print(f"  {time.monotonic():.1f} {message}", flush=True)


def check(condition, message):
    if not condition:
        raise Failure(message)


def wait_for(what, probe, timeout=30.0, interval=0.2):
    """Polls `probe` until it returns something true; fails after `timeout` seconds."""
    log(f"waiting for {what}")
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            log(f"got {what}")
            return value
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


class Environment:
    def __init__(self, options, workdir):
        self.wine = options.wine
        self.program = options.program
        self.probe = options.probe
        self.workdir = Path(workdir)
        self.runs = 0

    def probe_lines(self, *args):
        out = self.workdir / "probe.out"
        with open(out, "wb") as sink:
            subprocess.run([self.wine, self.probe, *args], stdin=subprocess.DEVNULL, stdout=sink,
                           stderr=subprocess.DEVNULL, timeout=60, check=False)
        return [json.loads(line) for line in out.read_text(encoding="utf-8").splitlines() if line.strip()]

    def dialogs(self):
        return self.probe_lines("list")

    def main_windows(self):
        return self.probe_lines("windows")

    def dismiss(self, dialog):
        self.probe_lines("dismiss", str(dialog["hwnd"]))

    def start(self, *arguments):
        self.runs += 1
        return Program(self, list(arguments), self.runs)


def stop(process):
    """Stops a process started here, by its PID, if it still runs."""
    if process is not None and process.poll() is None:
        process.kill()
        process.wait(timeout=30)


class Program:
    """One run of vantrel.exe, its output in files."""

    def __init__(self, env, arguments, number):
        self.stdout_path = env.workdir / f"vantrel-{number}.out"
        self.stderr_path = env.workdir / f"vantrel-{number}.err"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([env.wine, env.program, *arguments], stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err)

    def exit_status(self, timeout):
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def running(self):
        return self.process.poll() is None

    def stop(self):
        stop(self.process)

    def error_lines(self):
        text = self.stderr_path.read_text(encoding="utf-8", errors="replace")
        return [line for line in text.splitlines() if line.startswith("Error: ")]


def port_listening():
    with socket.socket() as probe:
        probe.settimeout(1.0)
        return probe.connect_ex(("127.0.0.1", PORT)) == 0


def xdotool(*args):
    result = subprocess.run(["xdotool", *args], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                            timeout=30, check=False)
    return result.stdout


def park_pointer():
    """Puts the pointer in the screen's far corner, off any window the program makes: a window that
    appears under the pointer gets a pointer event at once, and the scenarios count from their own."""
    width, height = map(int, xdotool("getdisplaygeometry").split())
    xdotool("mousemove", str(width - 1), str(height - 1))


def x_window_of_main_window():
    ids = xdotool("search", "--name", "^vantrel( - recording .*)?$").split()
    return ids[0] if ids else None


def x_geometry(window):
    values = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window).split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def wait_until_up(env, program):
    """The main window exists and the server listens."""
    wait_for("the main window", lambda: env.main_windows() or not program.running())
    check(program.running(), "the program ended at start-up")
    wait_for("the server to listen", port_listening)
    return wait_for("the main window on the X display", x_window_of_main_window)


def only_dialog(env, title, timeout=30.0):
    """Waits for a dialog titled `title`, then checks that it is the only one up."""
    dialog = wait_for(f'the "{title}" dialog', lambda: [d for d in env.dialogs() if d["title"] == title],
                      timeout=timeout)[0]
    dialogs = env.dialogs()
    check(len(dialogs) == 1, f"expected one dialog, saw {dialogs}")
    return dialog


def end_and_expect_status(env, program, expected, timeout=30.0):
    status = program.exit_status(timeout)
    if status is None:
        left = env.dialogs()
        raise Failure(f"the program did not end; dialogs up: {left}")
    check(status == expected, f"exit status {status}, expected {expected}")


# --- scenarios -------------------------------------------------------------------------------


def unknown_option_is_refused_before_anything_starts(env):
    program = env.start("--bogus")
    try:
        dialog = only_dialog(env, "vantrel error")
        check(dialog["text"].startswith('vantrel failed to start:\n\nunknown option "--bogus"'),
              f"dialog text {dialog['text']!r}")
        check(dialog["owner_class"] is None, "the dialog has an owner")
        check(not env.main_windows(), "a main window exists")
        check(not port_listening(), "the server listens")
        env.dismiss(dialog)
        end_and_expect_status(env, program, 1)
        check(program.error_lines() == ['Error: unknown option "--bogus"'],
              f"standard error lines {program.error_lines()}")
    finally:
        program.stop()


def closing_at_once_warns_and_ends_with_success(env):
    program = env.start()
    try:
        wait_until_up(env, program)
        windows = env.main_windows()
        check(len(windows) == 1 and windows[0]["visible"] and windows[0]["title"] == "vantrel",
              f"main windows {windows}")
        # Posted WM_CLOSE: one dispatched message, so the loop ends with fewer than five.
        env.probe_lines("close", str(windows[0]["hwnd"]))
        dialog = only_dialog(env, "Early Exit Warning")
        match = re.fullmatch(r"Window closed after only (\d+) messages\. The window may have closed immediately\.",
                             dialog["text"])
        check(match is not None and int(match.group(1)) < 5, f"warning text {dialog['text']!r}")
        check(dialog["owner_class"] is None, "the warning has an owner")
        env.dismiss(dialog)
        end_and_expect_status(env, program, 0)
        check(program.error_lines() == [], f"standard error lines {program.error_lines()}")
    finally:
        program.stop()


def taken_port_is_reported_once_while_the_window_stays(env):
    with socket.socket() as holder:
        holder.bind(("127.0.0.1", PORT))
        holder.listen()
        program = env.start()
        try:
            dialog = only_dialog(env, "WebSocket Server Error")
            match = re.fullmatch(r"Failed to bind WebSocket server to port 12345:\n\n(.*)\n\n"
                                 r"Another instance might be running\.", dialog["text"], re.S)
            check(match is not None, f"dialog text {dialog['text']!r}")
            # The text of an OS error: the system's message and the code, or, when the system
            # has no text for the code, the fallback naming FormatMessageW's own error.
            error = match.group(1)
            check(re.fullmatch(r"\S.* \(os error 10048\)", error, re.S) is not None
                  or re.fullmatch(r"OS Error 10048 \(FormatMessageW\(\) returned error \d+\)", error) is not None,
                  f"error text {error!r}")
            check(dialog["owner_class"] is None, "the server's dialog has an owner")
            windows = wait_for("the main window", env.main_windows)
            check(windows[0]["visible"], "the main window is not visible")
            time.sleep(1.0)  # a second dialog would have had time to appear
            check([d["title"] for d in env.dialogs()] == ["WebSocket Server Error"],
                  f"dialogs {env.dialogs()}")
            env.dismiss(dialog)
            wait_for("the dialog to go", lambda: not env.dialogs())
            check(program.running() and env.main_windows(), "the program did not go on after the server failed")
            env.probe_lines("close", str(windows[0]["hwnd"]))
            # However few messages it saw, the program ends with success once warned.
            warning = [d for d in wait_for("the end", lambda: env.dialogs() or not program.running() and [None])
                       if d is not None]
            for d in warning:
                check(d["title"] == "Early Exit Warning", f"unexpected dialog {d}")
                env.dismiss(d)
            end_and_expect_status(env, program, 0)
        finally:
            program.stop()


class Client:
    """A WebSocket client that keeps every record it receives, in order."""

    def __init__(self, origin=None):
        self.origin = origin
        self.records = []
        self.closed = None  # the exception that ended the connection
        self.task = None

    async def connect(self):
        self.socket = await websockets.connect(URI, origin=self.origin, compression=None, ping_interval=None,
                                               max_queue=4096, open_timeout=20)
        self.task = asyncio.create_task(self._read())

    async def _read(self):
        try:
            while True:
                message = await self.socket.recv()
                self.records.append(message)
        except websockets.exceptions.ConnectionClosed as closed:
            self.closed = closed

    def mouse_records(self):
        return [r for r in self.records if r[0] == MOUSE_TAG]

    def frame_count(self):
        return sum(1 for r in self.records if r[0] == FRAME_TAG)

    def raw_records(self):
        return [r for r in self.records if r[0] == RAW_MOUSE_TAG]


def decode_mouse(record):
    _, delta, dx, dy, message, mouse_data, flags, time_ms, extra = struct.unpack(">BQffIIIIQ", record)
    return {"dx": dx, "dy": dy, "message": message, "mouse_data": mouse_data}


def decode_raw_mouse(record):
    _, delta, device, flags, x, y, buttons, data, extra = struct.unpack(">BQHHiiHhI", record)
    return {"device": device, "flags": flags, "x": x, "y": y, "buttons": buttons, "data": data}


def devices_json():
    """GET /devices.json on the program's port, as a plain HTTP client."""
    with socket.create_connection(("127.0.0.1", PORT), timeout=10) as connection:
        connection.sendall(b"GET /devices.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        answer = b""
        while chunk := connection.recv(65536):
            answer += chunk
    head, _, body = answer.partition(b"\r\n\r\n")
    check(head.startswith(b"HTTP/1.1 200 OK\r\n") and b"Cache-Control: no-store" in head, f"answer {head!r}")
    return json.loads(body)


async def until(what, condition, timeout=30.0):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        await asyncio.sleep(0.1)


async def stream_reaches_every_client(env):
    await asyncio.to_thread(park_pointer)
    program = env.start("--allow-origin", "https://example.com")
    try:
        window = await asyncio.to_thread(wait_until_up, env, program)
        first, second = Client(), Client(origin="https://example.com")
        await first.connect()
        await second.connect()
        # A browser origin that was not allowed does not get the stream.
        try:
            refused = Client(origin="https://other.example")
            await refused.connect()
            raise Failure("a handshake from an origin that was not allowed was accepted")
        except (websockets.exceptions.InvalidHandshake, ConnectionError, OSError):
            pass

        await until("frame records on both clients", lambda: first.frame_count() > 20 and second.frame_count() > 20)
        for record in first.records[:50]:
            check(len(record) == (9 if record[0] == FRAME_TAG else 41), f"record of {len(record)} bytes")

        x, y, width, height = await asyncio.to_thread(x_geometry, window)
        px, py = x + width // 2 - 5, y + height // 2
        # The pointer rests for longer than 5 s first, as a person's hand does: Wine passes a pointer
        # event to a low-level hook only if the hook's thread has asked for a message in the last
        # 5 s or waits for one now, and the first move after such a rest once went unrecorded while
        # the hook lived on the thread that handles the window's input.
        await asyncio.sleep(6)
        steps = [
            ("mousemove", str(px), str(py)),
            ("mousemove", str(px + 7), str(py - 3)),
            ("click", "1"),
            ("click", "4"),
            ("click", "5"),
        ]
        for step in steps:
            await asyncio.to_thread(xdotool, *step)
            await asyncio.sleep(0.3)
        # Each client reads at its own pace, and under Wine a move of 0, 0 follows each wheel notch
        # (Wine makes one of the crossing event that each button press brings): wait until both
        # clients hold both notches and the same mouse records. Both were connected before the first
        # move, so a client that missed a record never gets there.
        def has_both_notches(client):
            check(client.closed is None, f"a client's connection ended early: {client.closed!r}")
            return sum(1 for r in client.mouse_records() if decode_mouse(r)["message"] == WM_MOUSEWHEEL) >= 2

        await until("the same mouse records, both wheel notches among them, on both clients",
                    lambda: has_both_notches(first) and has_both_notches(second)
                    and first.mouse_records() == second.mouse_records())

        mouse = [decode_mouse(r) for r in second.mouse_records()]
        check(mouse[0]["dx"] == 0.0 and mouse[0]["dy"] == 0.0, f"first mouse record {mouse[0]}")
        moves = [m for m in mouse if m["message"] == WM_MOUSEMOVE]
        check((sum(m["dx"] for m in moves), sum(m["dy"] for m in moves)) == (7.0, -3.0),
              f"moves {moves}")
        check(any(m["dx"] == 7.0 and m["dy"] == -3.0 for m in moves), f"no single move of 7, -3 in {moves}")
        buttons = [(m["message"], m["dx"], m["dy"]) for m in mouse if m["message"] != WM_MOUSEMOVE]
        check(buttons == [(WM_LBUTTONDOWN, 0.0, 0.0), (WM_LBUTTONUP, 0.0, 0.0),
                          (WM_MOUSEWHEEL, 0.0, 0.0), (WM_MOUSEWHEEL, 0.0, 0.0)], f"buttons and wheel {buttons}")
        wheels = [m["mouse_data"] for m in mouse if m["message"] == WM_MOUSEWHEEL]
        check(wheels == [0x00780000, 0xFF880000], f"wheel mouseData {[hex(w) for w in wheels]}")

        # Both clients see one stream: the second client's records, from its first on, are the first
        # client's in the same order.
        a, b = list(first.records), list(second.records)
        check(b[0] in a, "the second client's first record never reached the first client")
        start = a.index(b[0])
        overlap = min(len(a) - start, len(b))
        check(overlap > 20 and a[start:start + overlap] == b[:overlap], "the clients saw different streams")

        await asyncio.to_thread(xdotool, "key", "--window", window, "alt+F4")
        status = await asyncio.to_thread(program.exit_status, 30)
        if status is None:
            raise Failure(f"the program did not end after Alt+F4; dialogs up: {env.dialogs()}")
        check(status == 0, f"exit status {status}")
        check(program.error_lines() == [], f"standard error lines {program.error_lines()}")
        for client in (first, second):
            await asyncio.wait_for(client.task, 30)
            # The connection ends with the process: no close frame.
            check(client.closed is not None and client.closed.rcvd is None,
                  f"the connection ended with {client.closed!r}")
    finally:
        program.stop()


STOP_RECORDING = 0x0030
VIEWER = Path(__file__).resolve().parents[2] / "viewer"


def windows_path(path):
    """A Linux path as the program under Wine names it (drive Z: is the root)."""
    return "Z:" + str(path).replace("/", "\\")


def read_capture(path):
    """The capture as the page reads it (viewer/decode/capture.js): its records and its notice."""
    script = ("import { readCapture } from './decode/capture.js'; import { readFileSync } from 'node:fs';"
              "const c = readCapture(readFileSync(process.argv[1]));"
              "const records = c.segments.flatMap((s) => { const out = []; for (let i = 0; i < s.bytes.length;) {"
              " const n = s.bytes[i] === 4 ? 41 : 9; out.push(Buffer.from(s.bytes.subarray(i, i + n)).toString('hex')); i += n; }"
              " return out; });"
              "console.log(JSON.stringify({ segments: c.segments.length, notice: c.notice, records }));")
    result = subprocess.run([shutil.which("node"), "--input-type=module", "-e", script, str(path)], cwd=VIEWER,
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60, check=False)
    check(result.returncode == 0, f"the page's reader refused the capture: {result.stderr.strip()}")
    read = json.loads(result.stdout)
    return read["segments"], read["notice"], [bytes.fromhex(r) for r in read["records"]]


def title_of_main_window(env):
    windows = env.main_windows()
    return windows[0]["title"] if windows else None


async def recording_from_the_start_until_the_menu_stops_it(env):
    await asyncio.to_thread(park_pointer)
    capture = env.workdir / "from the start.vcap"
    program = env.start("--record", windows_path(capture))
    try:
        window = await asyncio.to_thread(wait_until_up, env, program)
        # The title follows the recording, once a second.
        await asyncio.to_thread(wait_for, "the recording's title",
                                lambda: re.fullmatch(r"vantrel - recording 0:\d\d", title_of_main_window(env) or ""))
        x, y, width, height = await asyncio.to_thread(x_geometry, window)
        px, py = x + width // 2 - 5, y + height // 2
        await asyncio.sleep(6)  # a rest, as in the stream scenario
        for step in [("mousemove", str(px), str(py)), ("mousemove", str(px + 7), str(py - 3)), ("click", "1")]:
            await asyncio.to_thread(xdotool, *step)
            await asyncio.sleep(0.3)
        await asyncio.sleep(1.5)  # written within a second
        hwnd = env.main_windows()[0]["hwnd"]
        await asyncio.to_thread(env.probe_lines, "syscommand", str(hwnd), str(STOP_RECORDING))
        await asyncio.to_thread(wait_for, "the plain title", lambda: title_of_main_window(env) == "vantrel")
        segments, notice, records = await asyncio.to_thread(read_capture, capture)
        check(segments == 1 and notice is None, f"{segments} segments, notice {notice!r}")
        check(sum(1 for r in records if r[0] == FRAME_TAG) > 100, "too few frames in the capture")
        mouse = [decode_mouse(r) for r in records if r[0] == MOUSE_TAG]
        moves = [m for m in mouse if m["message"] == WM_MOUSEMOVE]
        check(any(m["dx"] == 7.0 and m["dy"] == -3.0 for m in moves), f"no move of 7, -3 in {moves}")
        check([m["message"] for m in mouse if m["message"] != WM_MOUSEMOVE] == [WM_LBUTTONDOWN, WM_LBUTTONUP],
              f"buttons {mouse}")
        await asyncio.to_thread(xdotool, "key", "--window", window, "alt+F4")
        end_and_expect_status(env, program, 0)
        check(program.error_lines() == [], f"standard error lines {program.error_lines()}")
    finally:
        program.stop()


def recording_for_seconds_ends_with_a_complete_file(env):
    capture = env.workdir / "five seconds.vcap"
    program = env.start("--record", windows_path(capture), "--seconds", "5")
    try:
        end_and_expect_status(env, program, 0, timeout=60)
        segments, notice, records = read_capture(capture)
        check(segments == 1 and notice is None, f"{segments} segments, notice {notice!r}")
        check(sum(1 for r in records if r[0] == FRAME_TAG) > 100, "too few frames in the capture")
    finally:
        program.stop()


async def streaming_with_pointer_over_window(env, program):
    """Once the program is up: a client receiving frames, and the pointer moved onto the window after
    the hook's rest (as in the stream scenario), from the screen's far corner: up and to the left.
    The client and the window."""
    window = await asyncio.to_thread(wait_until_up, env, program)
    client = Client()
    await client.connect()
    await until("frame records", lambda: client.frame_count() > 20)
    x, y, width, height = await asyncio.to_thread(x_geometry, window)
    await asyncio.sleep(6)
    await asyncio.to_thread(xdotool, "mousemove", str(x + width // 2 - 20), str(y + height // 2))
    return client, window


async def close_with_success(env, program, window):
    """Alt+F4, and the program ends with status 0: the next scenario finds no window of this one."""
    await asyncio.to_thread(xdotool, "key", "--window", window, "alt+F4")
    status = await asyncio.to_thread(program.exit_status, 30)
    if status is None:
        raise Failure(f"the program did not end after Alt+F4; dialogs up: {env.dialogs()}")
    check(status == 0, f"exit status {status}")


async def raw_input_reports_every_move_click_and_notch(env):
    """With --raw-input, each report the pointer makes over the window comes as a RawMouseRecord
    of device 1, Wine's virtual HID mouse, beside the hook's MouseRecords."""
    await asyncio.to_thread(park_pointer)
    program = env.start("--raw-input")
    try:
        client, window = await streaming_with_pointer_over_window(env, program)
        # Slowly, so that Wine does not merge moves: each one a report of its own.
        for _ in range(20):
            await asyncio.to_thread(xdotool, "mousemove_relative", "--", "2", "-1")
            await asyncio.sleep(0.05)
        for button in ("1", "4", "5"):
            await asyncio.to_thread(xdotool, "click", button)
            await asyncio.sleep(0.3)

        def both_notches():
            check(client.closed is None, f"the connection ended early: {client.closed!r}")
            return sum(1 for r in client.raw_records() if decode_raw_mouse(r)["buttons"] & RI_MOUSE_WHEEL) >= 2 and \
                sum(1 for r in client.mouse_records() if decode_mouse(r)["message"] == WM_MOUSEWHEEL) >= 2

        await until("both wheel notches as raw and hook records", both_notches)
        check(all(len(r) == 29 for r in client.raw_records()), "a RawMouseRecord not of 29 bytes")
        raw = [decode_raw_mouse(r) for r in client.raw_records()]
        check({r["device"] for r in raw} == {1}, f"devices {sorted({r['device'] for r in raw})}")
        # The moves to the right add up to the moves made, and to what the hook saw (Wine reports
        # pointer pixels in lLastX and lLastY); the jump onto the window went left, and Wine has been
        # seen to report it or not.
        moves = [r for r in raw if r["x"] > 0]
        check((sum(r["x"] for r in moves), sum(r["y"] for r in moves)) == (40, -20), f"raw moves {moves}")
        hook = [m for m in map(decode_mouse, client.mouse_records()) if m["dx"] > 0]
        check((sum(m["dx"] for m in hook), sum(m["dy"] for m in hook)) == (40.0, -20.0), f"hook moves {hook}")
        buttons = [(r["buttons"], r["data"]) for r in raw if r["buttons"]]
        check(buttons == [(RI_MOUSE_LEFT_BUTTON_DOWN, 0), (RI_MOUSE_LEFT_BUTTON_UP, 0), (RI_MOUSE_WHEEL, 120),
                          (RI_MOUSE_WHEEL, -120)], f"raw buttons and wheel {buttons}")

        # The device is numbered at its first report and named afterwards, away from the raw thread.
        deadline = time.monotonic() + 30
        while True:
            devices = (await asyncio.to_thread(devices_json))["devices"]
            check(len(devices) == 1, f"devices {devices}")
            if not devices[0]["name_pending"] or time.monotonic() > deadline:
                break
            await asyncio.sleep(0.1)
        device = devices[0]
        check(device["number"] == 1 and device["connected"] is True and device["name_known"] is True,
              f"device {device}")
        check((device["vendor_id"], device["product_id"]) == (0x845E, 0x0001), f"device {device}")
        check(device["path"].upper().startswith("\\\\?\\HID#VID_845E&PID_0001#"), f"path {device['path']!r}")
        check(device["product"] is None or isinstance(device["product"], str), f"product {device['product']!r}")
        await close_with_success(env, program, window)
    finally:
        program.stop()


def recording_to_a_missing_folder_is_reported_and_the_program_goes_on(env):
    path = windows_path(env.workdir / "no such folder" / "x.vcap")
    # Long enough for the title's ticks to pass the early-exit warning's five messages.
    program = env.start("--record", path, "--seconds", "6")
    try:
        dialog = only_dialog(env, "Recording Error")
        check(dialog["text"].startswith(f"Cannot record to {path}: ") and "(os error 3)" in dialog["text"],
              f"dialog text {dialog['text']!r}")
        env.dismiss(dialog)
        end_and_expect_status(env, program, 0, timeout=60)
    finally:
        program.stop()


def recording_onto_an_existing_file_is_refused_and_the_file_kept(env):
    folder = env.workdir / "kept"
    folder.mkdir()
    capture = folder / "earlier run.vcap"
    old = b"vantrel-capture/2\n\xff a recording someone keeps"
    capture.write_bytes(old)
    path = windows_path(capture)
    program = env.start("--record", path, "--seconds", "6")
    try:
        dialog = only_dialog(env, "Recording Error")
        check(dialog["text"] == f"Cannot record to {path}: the file exists already; --overwrite replaces it",
              f"dialog text {dialog['text']!r}")
        env.dismiss(dialog)
        end_and_expect_status(env, program, 0, timeout=60)
        check(capture.read_bytes() == old, "the file was changed")
        check(sorted(p.name for p in folder.iterdir()) == [capture.name], f"files {list(folder.iterdir())}")
    finally:
        program.stop()


async def raw_input_switches_from_the_menu(env):
    """Without --raw-input no RawMouseRecord ever comes; the menu item turns them on and off while a
    client streams."""
    await asyncio.to_thread(park_pointer)
    program = env.start()
    try:
        client, window = await streaming_with_pointer_over_window(env, program)
        hwnd = str(env.main_windows()[0]["hwnd"])
        step = [1]

        async def move_until(what, condition):
            """Moves the pointer to and fro over the window until `condition` holds."""
            log(f"moving until {what}")
            deadline = time.monotonic() + 60
            while not condition():
                check(time.monotonic() < deadline, f"timed out waiting for {what}")
                step[0] = -step[0]
                await asyncio.to_thread(xdotool, "mousemove_relative", "--", str(3 * step[0]), "0")
                await asyncio.sleep(0.05)

        def hook_moves_after_last_raw(count):
            records = client.records
            last_raw = max((i for i, r in enumerate(records) if r[0] == RAW_MOUSE_TAG), default=-1)
            return sum(1 for r in records[last_raw + 1:] if r[0] == MOUSE_TAG) >= count

        await move_until("15 hook moves", lambda: len(client.mouse_records()) >= 15)
        check(not client.raw_records(), "a RawMouseRecord without --raw-input")
        env.probe_lines("syscommand", hwnd, str(RAW_INPUT_COMMAND))
        await move_until("RawMouseRecords once switched on", lambda: len(client.raw_records()) >= 5)
        env.probe_lines("syscommand", hwnd, str(RAW_INPUT_COMMAND))
        await move_until("15 hook moves after the last RawMouseRecord", lambda: hook_moves_after_last_raw(15))
        switched_off_at = len(client.raw_records())
        env.probe_lines("syscommand", hwnd, str(RAW_INPUT_COMMAND))
        await move_until("RawMouseRecords once switched on again",
                         lambda: len(client.raw_records()) >= switched_off_at + 5)
        check({decode_raw_mouse(r)["device"] for r in client.raw_records()} == {1}, "devices other than 1")
        check(client.closed is None, f"the connection ended: {client.closed!r}")
        await close_with_success(env, program, window)
    finally:
        program.stop()


def wine_test_options(*extra):
    """The options every test of the program under Wine takes (and `extra`, each required), and the
    status to end with at once when it cannot run here: SKIP without an X display, 1 when the
    program's port is taken."""
    parser = argparse.ArgumentParser()
    for name in ("--program", "--probe", "--wine", *extra):
        parser.add_argument(name, required=True)
    options = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        print("skipped: no X display (DISPLAY is unset)")
        return options, SKIP
    if port_listening():
        print(f"port {PORT} is already in use on 127.0.0.1; the test needs it")
        return options, 1
    return options, None


def main():
    options, status = wine_test_options()
    if status is not None:
        return status

    scenarios = [
        ("unknown option", unknown_option_is_refused_before_anything_starts),
        ("early exit", closing_at_once_warns_and_ends_with_success),
        ("port taken", taken_port_is_reported_once_while_the_window_stays),
        ("recording error", recording_to_a_missing_folder_is_reported_and_the_program_goes_on),
        ("recording onto a file", recording_onto_an_existing_file_is_refused_and_the_file_kept),
        ("recording for seconds", recording_for_seconds_ends_with_a_complete_file),
        ("recording", lambda env: asyncio.run(asyncio.wait_for(recording_from_the_start_until_the_menu_stops_it(env), 150))),
        ("raw input", lambda env: asyncio.run(asyncio.wait_for(raw_input_reports_every_move_click_and_notch(env), 150))),
        ("raw input menu", lambda env: asyncio.run(asyncio.wait_for(raw_input_switches_from_the_menu(env), 200))),
        # Last: the connections it closes leave the port in TIME_WAIT for a while.
        ("stream", lambda env: asyncio.run(asyncio.wait_for(stream_reaches_every_client(env), 150))),
    ]
    only = os.environ.get("VANTREL_E2E_ONLY")
    failed = 0
    with tempfile.TemporaryDirectory(prefix="vantrel-e2e-") as workdir:
        env = Environment(options, workdir)
        for name, scenario in scenarios:
            if only and only != name:
                continue
            started = time.monotonic()
            try:
                scenario(env)
                print(f"ok: {name} ({time.monotonic() - started:.1f} s)")
            except (Failure, asyncio.TimeoutError) as failure:
                failed += 1
                print(f"FAILED: {name}: {failure or 'timed out'}")
                for dialog in env.dialogs():  # leave nothing up for the next scenario
                    env.dismiss(dialog)
            sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
