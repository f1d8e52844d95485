#!/usr/bin/python3
"""The Windows download as a user gets it: the zip made twice from the built exes (the same bytes
both times), its entries, checksums and the exes' manifest and version resource; then, unpacked
into a fresh folder, vantrel.exe run from there under Wine on the test X display:

- "Open viewer" and --open-viewer hand http://127.0.0.1:12345/ to the default browser, here a
  stand-in (dialog_probe's "browser") registered as Wine's http handler for the run, which records
  the address and whether the program's port took a connection at that moment;
- headless chromium opens http://127.0.0.1:12345/, the page the program serves itself, and shows
  the mouse records xdotool makes over the program's window. A screenshot of it is saved.

Every process started here is stopped by its PID. Exits 77 (skipped) only when there is no X display.
"""
import asyncio
import base64
import hashlib
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

from end_to_end_test import (PORT, Environment, Failure, check, park_pointer, wait_for, wait_until_up,
                             wine_test_options, x_geometry, xdotool)
from headless_page import HeadlessPage, PageError
import pe_resources

ADDRESS = f"http://127.0.0.1:{PORT}/"
DEADLINE = 90.0
OPEN_VIEWER_COMMAND = 0x0010  # the system menu item's WM_SYSCOMMAND code (src/shell/main_window.hpp)
ENTRIES = ["LICENSE.txt", "README.txt", "SHA256SUMS", "THIRD-PARTY-NOTICES.txt", "vantrel-synth.exe", "vantrel.exe"]
MANIFEST_PARTS = [
    b'<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>',  # Windows 10 and 11
    b">PerMonitorV2</dpiAwareness>",
    b">true/pm</dpiAware>",
    b'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
    b'<requestedExecutionLevel level="asInvoker"',
]


def make_zip(options, out):
    result = subprocess.run(["/usr/bin/python3", options.make_zip, "--vantrel", options.program, "--synth",
                             options.synth, "--version", options.version, "--out", str(out), "--source", options.source],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300, check=False)
    check(result.returncode == 0, f"make_zip failed: {result.stderr}")
    return Path(result.stdout.strip())


def the_zip_is_reproducible_and_complete(options, workdir):
    """Returns the folder the zip was unpacked into."""
    first, second = make_zip(options, workdir / "first"), make_zip(options, workdir / "second")
    check(first.name == f"vantrel-{options.version}-windows-x64.zip", f"zip named {first.name}")
    check(first.read_bytes() == second.read_bytes(), "two runs on the same inputs gave different zips")

    unpacked = workdir / "unpacked"
    with zipfile.ZipFile(first) as archive:
        infos = archive.infolist()
        check([i.filename for i in infos] == ENTRIES, f"entries {[i.filename for i in infos]}")
        check(len({i.date_time for i in infos}) == 1, "entries with different times")
        archive.extractall(unpacked)
    sums = dict(reversed(line.split(" *", 1)) for line in (unpacked / "SHA256SUMS").read_text().splitlines())
    check(sorted(sums) == [e for e in ENTRIES if e != "SHA256SUMS"], f"SHA256SUMS lists {sorted(sums)}")
    for name, digest in sums.items():
        check(hashlib.sha256((unpacked / name).read_bytes()).hexdigest() == digest, f"{name}: checksum differs")
    for name in ("vantrel.exe", "vantrel-synth.exe"):
        found = pe_resources.resources((unpacked / name).read_bytes())
        manifests = {key: value for key, value in found.items() if key[0] == pe_resources.RT_MANIFEST}
        check(list(manifests) == [(pe_resources.RT_MANIFEST, 1)] and len(manifests[(24, 1)]) == 1,
              f"{name}: manifests {list(manifests)}")
        missing = [part for part in MANIFEST_PARTS if part not in manifests[(24, 1)][0]]
        check(not missing, f"{name}: the manifest lacks {missing}")
        strings, fixed = pe_resources.version_strings(found[(pe_resources.RT_VERSION, 1)][0])
        check((strings.get("ProductName"), strings.get("ProductVersion"), strings.get("FileVersion")) ==
              ("vantrel", options.version, options.version), f"{name}: version strings {strings}")
        check(fixed == tuple(int(n) for n in options.version.split(".")) + (0,), f"{name}: file version {fixed}")
        check(strings.get("OriginalFilename") == name, f"{name}: original file name {strings.get('OriginalFilename')}")
    check((pe_resources.RT_GROUP_ICON, 1) in pe_resources.resources((unpacked / "vantrel.exe").read_bytes()),
          "vantrel.exe has no icon")
    readme = (unpacked / "README.txt").read_text(encoding="utf-8")
    for needed in ("Open viewer", ADDRESS, "WH_MOUSE_LL", "12345", "--allow-origin", "--open-viewer", options.version):
        check(needed in readme, f"README.txt does not mention {needed!r}")
    return unpacked


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def open_viewer_reaches_the_browser(env, workdir):
    opened = workdir / "opened.txt"
    check(env.probe_status("register-browser", windows_path(opened)) == 0, "the stand-in browser was not registered")
    program = env.start("--open-viewer")
    try:
        wait_until_up(env, program)
        lines = lambda: opened.read_text().splitlines() if opened.exists() else []
        wait_for("the address from --open-viewer", lines, timeout=DEADLINE)
        hwnd = env.main_windows()[0]["hwnd"]
        check(env.probe_status("syscommand", str(hwnd), str(OPEN_VIEWER_COMMAND)) == 0, "WM_SYSCOMMAND not posted")
        wait_for('the address from "Open viewer"', lambda: len(lines()) >= 2, timeout=DEADLINE)
        # The browser is handed the address only once the page can be had.
        check(lines() == [f"{ADDRESS} listening"] * 2, f"the browser was handed {lines()}")
        check(env.dialogs() == [], f"dialogs up: {env.dialogs()}")
        # Closed from beside it: the stand-in browser, a console program, may have taken the focus.
        # So few messages may have been dispatched that the early-exit warning comes first.
        env.probe_lines("close", str(hwnd))
        ending = wait_for("the end", lambda: env.dialogs() or (not program.running() and [None]), timeout=DEADLINE)
        for dialog in (d for d in ending if d is not None):
            check(dialog["title"] == "Early Exit Warning", f"unexpected dialog {dialog}")
            env.dismiss(dialog)
        status = program.exit_status(30)
        check(status == 0, f"exit status {status} after WM_CLOSE; dialogs up: {env.dialogs()}")
    finally:
        program.stop()
        env.probe_status("unregister-browser")


async def the_served_page_shows_the_mouse(env, workdir, screenshot):
    await asyncio.to_thread(park_pointer)
    program = env.start()
    page = HeadlessPage(workdir)
    try:
        window = await asyncio.to_thread(wait_until_up, env, program)
        await page.open(ADDRESS, DEADLINE)
        await page.wait_for("frames on the page", "window.vantrel?.opens >= 1 && window.vantrel.snapshot.frames.total > 0",
                            DEADLINE)
        # Served by the program, the page takes the records from its history over HTTP. Waited for,
        # not read once: on a busy machine the page rightly says "no records for N s" while its
        # records are held back.
        await page.wait_for("the page's status to say it is connected to the program over HTTP",
                            rf"/^connected to http:\/\/127\.0\.0\.1:{PORT}\/?$/.test(document.getElementById('status-text').textContent)",
                            DEADLINE, "document.getElementById('status-text').textContent")
        x, y, width, height = await asyncio.to_thread(x_geometry, window)
        px, py = x + width // 2 - 5, y + height // 2
        await asyncio.to_thread(xdotool, "mousemove", str(px), str(py), "click", "1", "mousemove", str(px + 7),
                                str(py - 3), "click", "4", "mousemove", str(px - 4), str(py + 6), "click", "5")
        await page.wait_for("the press and both wheel notches on the page",
                            "window.vantrel.snapshot.mouse.buttons === 1 && window.vantrel.snapshot.mouse.wheelNotches === 2"
                            " && document.getElementById('mouse-wheel').textContent === '2'", DEADLINE)
        shot = await page.page.call("Page.captureScreenshot", format="png")
        screenshot.write_bytes(base64.b64decode(shot["data"]))
        await page.close()
        await asyncio.to_thread(xdotool, "key", "--window", window, "alt+F4")
        status = await asyncio.to_thread(program.exit_status, 30)
        check(status == 0, f"exit status {status} after Alt+F4; dialogs up: {env.dialogs()}")
    finally:
        await page.close()
        program.stop()


class DownloadEnvironment(Environment):
    def probe_status(self, *args):
        return subprocess.run([self.wine, self.probe, *args], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=60, check=False).returncode


def main():
    options, status = wine_test_options("--synth", "--version", "--make-zip", "--source", "--screenshot")
    if status is not None:
        return status
    failed = False
    with tempfile.TemporaryDirectory(prefix="vantrel-download-") as workdir:
        workdir = Path(workdir)
        scenarios = [
            ("zip", lambda env: setattr(env, "program", str(the_zip_is_reproducible_and_complete(options, workdir)
                                                            / "vantrel.exe"))),
            ("open viewer", lambda env: open_viewer_reaches_the_browser(env, workdir)),
            ("served page", lambda env: asyncio.run(asyncio.wait_for(
                the_served_page_shows_the_mouse(env, workdir, Path(options.screenshot)), 300))),
        ]
        env = DownloadEnvironment(options, workdir)
        for name, scenario in scenarios:
            try:
                scenario(env)
                print(f"ok: {name}", flush=True)
            except (Failure, PageError, asyncio.TimeoutError) as failure:
                print(f"FAILED: {name}: {failure or 'timed out'}", flush=True)
                failed = True
                for dialog in env.dialogs():
                    env.dismiss(dialog)
                if name == "zip":
                    break
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
