"""Debian's chromium, headless, with one page reached over the DevTools protocol on loopback.

Only what a test needs is used: expressions evaluated in the page and downloads into a folder.
No domain that reports per network message is enabled, so the page is not slowed by its own
instrumentation the way it is under a test driver: under Wine the program presents thousands of
frames a second, one WebSocket message each.
"""
import asyncio
import itertools
import json
import subprocess
import time
import urllib.request
from pathlib import Path

import websockets

CHROMIUM = "/usr/bin/chromium"
CHROMIUM_FLAGS = [
    "--headless",
    "--no-sandbox",  # runs as root here
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--window-size=1400,900",
    "--remote-debugging-port=0",  # loopback only; the chosen port is written to the profile
]


class PageError(Exception):
    pass


class _Session:
    """One DevTools connection: numbered commands and their answers; events kept by method."""

    def __init__(self, socket):
        self.socket = socket
        self.ids = itertools.count(1)
        self.answers = {}
        self.events = []
        self.arrived = asyncio.Event()
        self.reader = asyncio.create_task(self._read())

    async def _read(self):
        try:
            async for text in self.socket:
                message = json.loads(text)
                if "id" in message:
                    self.answers[message["id"]] = message
                else:
                    self.events.append(message)
                self.arrived.set()
        finally:
            self.arrived.set()

    async def call(self, method, **params):
        number = next(self.ids)
        await self.socket.send(json.dumps({"id": number, "method": method, "params": params}))
        while True:
            self.arrived.clear()
            if number in self.answers:
                break
            if self.reader.done():
                raise PageError(f"the DevTools connection ended during {method}")
            await self.arrived.wait()
        answer = self.answers.pop(number)
        if "error" in answer:
            raise PageError(f"{method}: {answer['error']}")
        return answer["result"]

    async def close(self):
        await self.socket.close()
        await self.reader


class HeadlessPage:
    def __init__(self, workdir):
        self.profile = Path(workdir) / "chromium-profile"
        self.downloads = Path(workdir) / "downloads"
        self.output = Path(workdir) / "chromium.out"
        self.process = None
        self.page = None
        self.browser = None

    async def open(self, url, timeout):
        self.downloads.mkdir(parents=True, exist_ok=True)
        with open(self.output, "wb") as sink:
            self.process = subprocess.Popen([CHROMIUM, *CHROMIUM_FLAGS, f"--user-data-dir={self.profile}", url],
                                            stdin=subprocess.DEVNULL, stdout=sink, stderr=sink)
        # The port, then the browser's own DevTools path, once it listens.
        active = self.profile / "DevToolsActivePort"
        deadline = time.monotonic() + timeout
        while not (active.exists() and len(active.read_text().split()) == 2):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise PageError(f"chromium did not open its DevTools port: {self.output.read_text(errors='replace')[-2000:]}")
            await asyncio.sleep(0.1)
        port, browser_path = active.read_text().split()
        listing = await asyncio.to_thread(lambda: urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=timeout).read())
        pages = [target for target in json.loads(listing) if target["type"] == "page"]
        if len(pages) != 1:
            raise PageError(f"expected one page, chromium has {pages}")
        connect = lambda address: websockets.connect(address, max_size=None, ping_interval=None, compression=None,
                                                     open_timeout=timeout)
        self.page = _Session(await connect(pages[0]["webSocketDebuggerUrl"]))
        self.browser = _Session(await connect(f"ws://127.0.0.1:{port}{browser_path}"))
        await self.browser.call("Browser.setDownloadBehavior", behavior="allowAndName",
                                downloadPath=str(self.downloads), eventsEnabled=True)

    async def evaluate(self, expression):
        """The value of a JavaScript expression in the page (awaited when it is a promise)."""
        result = await self.page.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise PageError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    async def wait_for(self, what, expression, timeout, state="null", interval=0.2):
        """Evaluates `expression` every `interval` seconds until it is true; past the deadline, says
        what the expression `state` gives then."""
        deadline = time.monotonic() + timeout
        while not await self.evaluate(expression):
            if time.monotonic() > deadline:
                raise PageError(f"timed out waiting for {what}; the page then: {await self.evaluate(state)}")
            await asyncio.sleep(interval)

    async def download(self, click_expression, timeout):
        """Runs an expression that starts a download and returns the downloaded file's bytes."""
        seen = len(self.browser.events)
        await self.evaluate(click_expression)
        deadline = time.monotonic() + timeout
        while True:
            self.browser.arrived.clear()
            for event in self.browser.events[seen:]:
                if event["method"] == "Browser.downloadProgress" and event["params"]["state"] == "completed":
                    return (self.downloads / event["params"]["guid"]).read_bytes()
                if event["method"] == "Browser.downloadProgress" and event["params"]["state"] == "canceled":
                    raise PageError("the download was canceled")
            if time.monotonic() > deadline:
                raise PageError("timed out waiting for the download")
            try:
                await asyncio.wait_for(self.browser.arrived.wait(), max(0.1, deadline - time.monotonic()))
            except asyncio.TimeoutError:
                pass

    async def close(self):
        sessions, self.page, self.browser = (self.page, self.browser), None, None
        for session in sessions:
            if session is not None:
                try:
                    await session.close()
                except Exception:  # the browser may already be gone; it is stopped below either way
                    pass
        if self.process is not None and self.process.poll() is None:
            self.process.terminate()
            try:
                await asyncio.to_thread(self.process.wait, 30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                await asyncio.to_thread(self.process.wait, 30)
