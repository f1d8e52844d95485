#!/usr/bin/python3
"""The viewer page against the real program under Wine: vantrel.exe on the test X display, the page
served from 127.0.0.1 in headless chromium connected to the program's stream, and a plain WebSocket
client on the same stream beside it. Pointer input is made with xdotool over the program's window,
while dialog_probe keeps the program's main thread asking for messages, as it would on Windows
(dialog_probe.cpp says why Wine needs that).

The page is checked against the records the plain client received, never against the clock: it
receives exactly the plain client's stream from its own first record on, and the figures it draws
(mouse records, button presses and wheel notches marked, the pointer path, frames, the refresh rate
the frame intervals imply) are those of the records it received. Every process started here is
stopped by its PID. Exits 77 (skipped) only when there is no X display.
"""
import asyncio
import re
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

from end_to_end_test import (FRAME_TAG, MOUSE_TAG, WM_LBUTTONUP, WM_MOUSEWHEEL, Client, Environment, Failure,
                             check, decode_mouse, park_pointer, stop, until, wait_until_up, wine_test_options,
                             x_geometry, xdotool)
from headless_page import HeadlessPage, PageError

# For each condition and each action on the page: each normally takes a second or two, but on two
# CPUs shared with builds the browser has been seen to need tens of seconds.
DEADLINE = 90.0
CAPTURE_HEADER = b"vantrel-capture/2\n"
SEGMENT_MARK, SEGMENT_MARK_BYTES = 0xFF, 9
FRAME_CAPACITY = 1 << 15  # the page's frame ring (viewer/storage/timeline.js)
WINDOW_NANOS = 10 * 10**9  # the page's figures cover the last 10 s
BUTTON_DOWNS = {0x201, 0x204, 0x207, 0x20B}
WHEELS = {0x20A, 0x20E}


def split_capture(data):
    """A saved raw capture's records, as bytes each. The page saves one segment per connection,
    each after its 9-byte mark, and it opened one connection here."""
    check(data.startswith(CAPTURE_HEADER), f"capture header {data[:20]!r}")
    at = len(CAPTURE_HEADER)
    check(data[at:at + 1] == bytes([SEGMENT_MARK]), f"no segment mark after the header: {data[at:at + 9]!r}")
    records, at = [], at + SEGMENT_MARK_BYTES
    while at < len(data):
        check(data[at] != SEGMENT_MARK, "a second segment in the capture")
        size = {FRAME_TAG: 9, MOUSE_TAG: 41}[data[at]]
        records.append(data[at:at + size])
        at += size
    return records


def places_of(run, stream):
    """Every index where the records of `run` begin in `stream`, whole and in order."""
    return [i for i in range(len(stream) - len(run) + 1) if stream[i] == run[0] and stream[i:i + len(run)] == run]


def median(values):
    """The page's median: linear between the two middle ranks."""
    ordered = sorted(values)
    position = (len(ordered) - 1) * 0.5
    below = int(position)
    if position == below:
        return ordered[below]
    return ordered[below] + (ordered[below + 1] - ordered[below]) * (position - below)


def frame_figures(records):
    """Frames the page holds, those in its window and the refresh rate it implies, worked out from
    the records it drew. The window ends at the latest frame (no mouse record comes after the last
    frame here) and holds the frames, among those its ring still keeps, of the 10 s before it."""
    deltas = [struct.unpack(">BQ", r)[1] for r in records if r[0] == FRAME_TAG]
    times, clock = [], 0
    for delta in deltas:
        clock += delta
        times.append(clock)
    held = range(max(0, len(deltas) - FRAME_CAPACITY), len(deltas))
    window = [i for i in held if times[i] >= times[-1] - WINDOW_NANOS]
    # The first frame's interval counts from a frame the page never saw.
    intervals = [deltas[i] / 1e6 for i in window if i > 0]
    return {"total": len(deltas), "count": len(window), "refreshHz": 1e3 / median(intervals),
            "medianMillis": median(intervals)}


def mouse_figures(records):
    """The pointer path (running sums of dx and dy) and where presses and wheel notches are marked."""
    x = y = 0.0
    path, clicks, wheel = {"x": [], "y": []}, {"x": [], "y": []}, {"x": [], "y": []}
    for record in records:
        if record[0] != MOUSE_TAG:
            continue
        mouse = decode_mouse(record)
        x += mouse["dx"]
        y += mouse["dy"]
        path["x"].append(x)
        path["y"].append(y)
        marks = wheel if mouse["message"] in WHEELS else clicks if mouse["message"] in BUTTON_DOWNS else None
        if marks is not None:
            marks["x"].append(x)
            marks["y"].append(y)
    return {"total": len(path["x"]), "path": path, "clicks": clicks, "wheel": wheel,
            "buttons": len(clicks["x"]), "wheelNotches": len(wheel["x"])}


def pointer_sum(client):
    """How far the plain client's mouse records have moved the pointer since its first one."""
    moves = [decode_mouse(r) for r in client.mouse_records()]
    return (sum(m["dx"] for m in moves), sum(m["dy"] for m in moves))


def count_messages(client, message):
    return sum(1 for r in client.mouse_records() if decode_mouse(r)["message"] == message)


SNAPSHOT = """(() => {
  const s = window.vantrel.snapshot;
  const text = (id) => document.getElementById(id).textContent;
  return {
    records: s.records, received: window.vantrel.received, opens: window.vantrel.opens, draws: window.vantrel.draws,
    pausedWith: window.pausedWith,
    mouse: { total: s.mouse.total, count: s.mouse.count, buttons: s.mouse.buttons, wheelNotches: s.mouse.wheelNotches,
             path: s.mouse.path, clicks: s.mouse.clicks, wheel: s.mouse.wheel },
    frames: { total: s.frames.total, count: s.frames.count, refreshHz: s.frames.refreshHz },
    shown: { buttons: text('mouse-buttons'), wheel: text('mouse-wheel'), refresh: text('frame-refresh') },
  };
})()"""


# What a wait that runs out reports.
PAGE_STATE = """JSON.stringify({
  status: document.getElementById('status-text').textContent,
  counted: document.getElementById('record-count').textContent,
  error: document.getElementById('error').textContent,
  vantrel: window.vantrel && { received: window.vantrel.received, draws: window.vantrel.draws, opens: window.vantrel.opens,
    records: window.vantrel.snapshot.records, mouse: [window.vantrel.snapshot.mouse.total, window.vantrel.snapshot.mouse.count],
    frames: [window.vantrel.snapshot.frames.total, window.vantrel.snapshot.frames.count] },
})"""


# Pauses the page at the first redraw that meets the condition, from the page's own publishing of it.
PAUSE_WHEN = """(() => {
  let shown;
  const publish = (value) => {
    shown = value;
    const mouse = value.snapshot.mouse;
    if (window.pausedWith === undefined && mouse.total === %(mice)d && mouse.count === %(mice)d) {
      window.pausedWith = value.draws;
      document.getElementById('pause').click();
    }
  };
  const current = window.vantrel;
  Object.defineProperty(window, 'vantrel', { configurable: true, get: () => shown, set: publish });
  publish(current);
})()"""


async def make_input(client, window):
    """Moves the pointer onto the window, then presses and releases the left button, turns the wheel
    two notches and moves the pointer between them, all in one xdotool run: the page's figures cover
    10 s of the stream, which must hold all of it. Returns once the plain client holds every record
    of it."""
    x, y, width, height = await asyncio.to_thread(x_geometry, window)
    px, py = x + width // 2 - 5, y + height // 2
    moves = [(7, -3), (-4, 6), (2, 1)]
    steps = ["mousemove", str(px), str(py), "click", "1"]
    for (dx, dy), button in zip(moves, ("4", "5", None)):
        steps += ["mousemove", str(px + dx), str(py + dy)] + (["click", button] if button else [])
    await asyncio.to_thread(xdotool, *steps)
    # The first record is where the pointer entered, and nothing moves it after the last step.
    done = lambda: (count_messages(client, WM_LBUTTONUP), count_messages(client, WM_MOUSEWHEEL),
                    pointer_sum(client)) == (1, 2, moves[-1])
    try:
        await until("the records of the input", done, timeout=DEADLINE)
    except Failure as failure:
        held = [(hex(m["message"]), m["dx"], m["dy"]) for m in map(decode_mouse, client.mouse_records())]
        raise Failure(f"{failure}; the plain client's mouse records (message, dx, dy): {held}") from failure


async def page_agrees_with_the_stream(env, serve_viewer, viewer, workdir):
    await asyncio.to_thread(park_pointer)
    program = env.start()
    page = HeadlessPage(workdir)
    server = None
    try:
        window = await asyncio.to_thread(wait_until_up, env, program)
        plain = Client()
        await plain.connect()
        await until("frames on the plain client", lambda: plain.frame_count() > 0, timeout=DEADLINE)

        server = subprocess.Popen(["/usr/bin/python3", serve_viewer, viewer, "0"], stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        address = await asyncio.wait_for(asyncio.to_thread(server.stdout.readline), DEADLINE)
        check(re.fullmatch(r"http://127\.0\.0\.1:\d+/\n", address), f"the page's server printed {address!r}")
        # No ?ws=: the page's own default is the program's address.
        await page.open(address.strip(), DEADLINE)
        await page.wait_for("frames drawn from the page's connection",
                            "window.vantrel?.opens === 1 && window.vantrel.snapshot.frames.total > 0", DEADLINE, PAGE_STATE)
        # Waited for, not read once: on a busy machine the page rightly says "no records for N s"
        # while its records are held back.
        await page.wait_for("the page's status to say it is connected to the program",
                            r"/^connected to ws:\/\/127\.0\.0\.1:12345\/?$/.test(document.getElementById('status-text').textContent)",
                            DEADLINE, PAGE_STATE)
        # Where the page's records begin in the plain client's stream.
        first = split_capture(await page.download("document.getElementById('save-raw').click()", DEADLINE))
        run = first[:50]
        await until("the page's first records on the plain client", lambda: places_of(run, plain.records),
                    timeout=DEADLINE)
        places = places_of(run, plain.records)
        check(len(places) == 1, f"the page's first {len(run)} records occur {len(places)} times in the plain stream")
        start = places[0]

        await make_input(plain, window)
        # Nothing moves the pointer now: the plain client holds every mouse record there will be.
        expected_mice = sum(1 for r in plain.records[start:] if r[0] == MOUSE_TAG)
        # The figures cover the last 10 s of the stream, and frames come by the thousand a second:
        # the page is paused at the first redraw whose window holds every mouse record, from inside
        # the page, as it publishes that redraw's figures.
        await page.evaluate(PAUSE_WHEN % {"mice": expected_mice})
        await page.wait_for(f"a redraw with all {expected_mice} mouse records in its window", "window.pausedWith !== undefined",
                            DEADLINE, PAGE_STATE)
        drawn = await page.evaluate(SNAPSHOT)
        received = split_capture(await page.download("document.getElementById('save-raw').click()", DEADLINE))
        check(drawn["opens"] == 1, f"the page opened {drawn['opens']} connections")
        check(drawn["draws"] == drawn["pausedWith"], f"the page redrew after it was paused: {drawn['draws']} draws")
        await until("the plain client to hold every record the page saved",
                    lambda: len(plain.records) >= start + len(received), timeout=DEADLINE)
        check(received == plain.records[start:start + len(received)],
              "the page's records differ from the plain client's from the page's first record on")
        check(drawn["records"] <= len(received), f"the page drew {drawn['records']} records but saved {len(received)}")
        records = plain.records[start:start + drawn["records"]]

        mouse = mouse_figures(records)
        shown_mouse = drawn["mouse"]
        check((shown_mouse["total"], shown_mouse["count"]) == (mouse["total"], mouse["total"]) == (expected_mice,) * 2,
              f"mouse records: the page drew {shown_mouse['total']} ({shown_mouse['count']} in its window), "
              f"the stream held {mouse['total']} after the page's first record")
        check((shown_mouse["buttons"], shown_mouse["wheelNotches"]) == (mouse["buttons"], mouse["wheelNotches"]) == (1, 2),
              f"presses and wheel notches: the page {shown_mouse['buttons']}, {shown_mouse['wheelNotches']}; "
              f"the stream {mouse['buttons']}, {mouse['wheelNotches']}")
        check((drawn["shown"]["buttons"], drawn["shown"]["wheel"]) == ("1", "2"), f"shown: {drawn['shown']}")
        for name in ("path", "clicks", "wheel"):
            check(shown_mouse[name] == mouse[name],
                  f"{name}: the page drew {shown_mouse[name]}, the stream's dx/dy sum to {mouse[name]}")

        frames = frame_figures(records)
        shown_frames = drawn["frames"]
        check((shown_frames["total"], shown_frames["count"]) == (frames["total"], frames["count"]),
              f"frames: the page drew {shown_frames['total']} ({shown_frames['count']} in its window), the stream "
              f"held {frames['total']} ({frames['count']} in the 10 s before its last)")
        check(shown_frames["refreshHz"] == frames["refreshHz"],
              f"refresh rate: the page {shown_frames['refreshHz']} Hz, the stream's median interval "
              f"{frames['medianMillis']} ms gives {frames['refreshHz']} Hz")
        shown_refresh = float(drawn["shown"]["refresh"].replace(",", ""))
        check(abs(shown_refresh - frames["refreshHz"]) <= 0.005 + 1e-9, f"refresh shown: {drawn['shown']['refresh']}")
        print(f"  the page drew {drawn['records']} records: {mouse['total']} mouse, {frames['total']} frames "
              f"({frames['count']} in its window, median interval {frames['medianMillis']:.3f} ms, "
              f"{frames['refreshHz']:.1f} Hz)", flush=True)

        # The clients end their connections first, and abruptly: a connection the program closes
        # holds its port for a minute after (TIME_WAIT), and the end-to-end test binds it.
        await page.close()
        plain.socket.transport.abort()
        await asyncio.to_thread(xdotool, "key", "--window", window, "alt+F4")
        status = await asyncio.to_thread(program.exit_status, 30)
        check(status == 0, f"exit status {status} after Alt+F4; dialogs up: {env.dialogs()}")
    finally:
        await page.close()
        stop(server)
        program.stop()


def main():
    options, status = wine_test_options("--serve-viewer", "--viewer")
    if status is not None:
        return status
    with tempfile.TemporaryDirectory(prefix="vantrel-viewer-wine-") as workdir:
        env = Environment(options, workdir)
        try:
            asyncio.run(asyncio.wait_for(page_agrees_with_the_stream(env, options.serve_viewer, options.viewer,
                                                                     Path(workdir)), 600))
        except (Failure, PageError, asyncio.TimeoutError) as failure:
            print(f"FAILED: {failure or 'timed out'}")
            for dialog in env.dialogs():
                env.dismiss(dialog)
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
