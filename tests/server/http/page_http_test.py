#!/usr/bin/python3
"""The page on the stream's port, against the real vantrel-synth over loopback sockets, while
WebSocket clients (Debian's python3-websockets) take every stream client's place: every file
of the page is served with its bytes from the tree, its type and the security headers; HEAD has
no body; an unchanged file gives 304; other paths 404; another site's request 403; a foreign Host,
another method, a broken request, data after the request and a request over a limit are closed
without a response; the clients go on getting the stream, and one more is closed without a response.

Usage: page_http_test.py REPO_FOLDER COMMAND... (COMMAND starts vantrel-synth; --port 0 is added)
Stops the synth by its PID."""

import asyncio
import contextlib
import json
import re
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import websockets

REPO = Path(sys.argv[1])
COMMAND = sys.argv[2:]
DEADLINE_SECONDS = 60
MAX_CLIENTS = 3
UPGRADE = ("Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n")
CONTENT_TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8",
                 ".css": "text/css; charset=utf-8", ".json": "application/json"}
POLICY = ("default-src 'self'; connect-src 'self' ws://127.0.0.1:* ws://localhost:*; "
          "img-src 'self' data:; worker-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
          "frame-ancestors 'none'")


def expected_page():
    """Served path -> bytes, from the tree, as the build embeds it."""
    viewer = REPO / "viewer"
    files = [f for pattern in ("*.html", "*.js", "*.css") for f in viewer.glob(pattern)]
    files += [viewer / "node_modules/uplot/dist/uPlot.esm.js", viewer / "node_modules/uplot/dist/uPlot.min.css"]
    page = {"/" + f.relative_to(viewer).as_posix(): f.read_bytes() for f in files}
    version = re.search(r"project\(vantrel VERSION (\d+\.\d+\.\d+)", (REPO / "CMakeLists.txt").read_text()).group(1)
    page["/version.json"] = version
    return page


def exchange(port, request, shut_write=False):
    """Sends the request and reads until the server ends the connection: every byte it answered
    (b"" when it closed without a response, a reset included)."""
    request = request.replace(b"{port}", str(port).encode())
    received = b""
    with socket.create_connection(("127.0.0.1", port), timeout=DEADLINE_SECONDS) as connection:
        try:
            connection.sendall(request)
            if shut_write:
                connection.shutdown(socket.SHUT_WR)
            while chunk := connection.recv(65536):
                received += chunk
        except (ConnectionResetError, BrokenPipeError):
            pass
    return received


def parse(response):
    head, separator, body = response.partition(b"\r\n\r\n")
    assert separator, response[:200]
    lines = head.decode("ascii").split("\r\n")
    fields = {}
    for line in lines[1:]:
        name, value = line.split(": ", 1)
        assert name.lower() not in fields, f"repeated {name}"
        fields[name.lower()] = value
    return lines[0], fields, body


def request(method, target, host="127.0.0.1:{port}", more=""):
    head = f"{method} {target} HTTP/1.1\r\n"
    if host is not None:
        head += f"Host: {host}\r\n"
    return (head + more + "\r\n").encode()


def check_files(port, page):
    for path, content in page.items():
        status, fields, body = parse(exchange(port, request("GET", path, f"127.0.0.1:{port}")))
        assert status == "HTTP/1.1 200 OK", (path, status)
        if path == "/version.json":
            assert json.loads(body) == {"product": "vantrel", "version": content}, body
        else:
            assert body == content, f"{path}: the served bytes differ from the tree's"
        assert fields == {
            "content-type": CONTENT_TYPES[Path(path).suffix],
            "content-length": str(len(body)),
            "etag": fields["etag"],
            "cache-control": "no-cache",
            "x-content-type-options": "nosniff",
            "referrer-policy": "no-referrer",
            "cross-origin-resource-policy": "same-origin",
            "content-security-policy": POLICY,
            "connection": "close",
        }, (path, fields)
        assert re.fullmatch(r'"[0-9a-f]{32}"', fields["etag"]), fields["etag"]

        # HEAD: the same fields, no body; the ETag named again: 304, no body.
        head_status, head_fields, head_body = parse(exchange(port, request("HEAD", path, "localhost")))
        assert (head_status, head_fields, head_body) == (status, fields, b""), path
        unchanged = exchange(port, request("GET", path, f"[::1]:{port}", f"If-None-Match: {fields['etag']}\r\n"))
        status_304, fields_304, body_304 = parse(unchanged)
        assert status_304 == "HTTP/1.1 304 Not Modified" and body_304 == b"", (path, unchanged)
        assert fields_304["etag"] == fields["etag"], fields_304

    status, _fields, body = parse(exchange(port, request("GET", "/?ws=ws://127.0.0.1:1/", "LOCALHOST")))
    assert status == "HTTP/1.1 200 OK" and body == page["/index.html"], status


def check_not_found(port):
    for target in ("/nope", "/package.json", "/package-lock.json", "/node_modules/uplot/package.json",
                   "/viewer/index.html", "/../CMakeLists.txt", "/%2e%2e/CMakeLists.txt", "//main.js",
                   "/.%2e/main.js", "/\\main.js", "/main.js/", "/MAIN.JS", "/" + "a" * 60000):
        for method in ("GET", "HEAD"):
            status, fields, body = parse(exchange(port, request(method, target)))
            assert status == "HTTP/1.1 404 Not Found", (method, target[:80], status)
            assert fields["content-type"] == "text/plain; charset=utf-8" and fields["connection"] == "close", fields
            assert fields["content-security-policy"] == POLICY and fields["x-content-type-options"] == "nosniff"
            assert fields["cross-origin-resource-policy"] == "same-origin", fields
            assert body == (b"Not found\n" if method == "GET" else b""), (method, target[:80], body)


def check_closed_without_response(port):
    filler = "".join(f"X-Filler-{i}: 1\r\n" for i in range(123))
    closed = {
        "foreign host": request("GET", "/", "evil.example"),
        "foreign host with the port": request("GET", "/", "evil.example:{port}"),
        "rebinding name": request("GET", "/main.js", "127.0.0.1.nip.io"),
        "no host": request("GET", "/", None),
        "two hosts": request("GET", "/", more="Host: 127.0.0.1\r\n"),
        "a loopback host and a foreign one": request("GET", "/", "localhost", "Host: evil.example\r\n"),
        "POST": request("POST", "/", more="Content-Length: 0\r\n"),
        "PUT": request("PUT", "/main.js", more="Content-Length: 0\r\n"),
        "OPTIONS": request("OPTIONS", "/"),
        "DELETE": request("DELETE", "/"),
        "HTTP/2.0": b"GET / HTTP/2.0\r\nHost: 127.0.0.1\r\n\r\n",
        "bare line feeds": b"GET / HTTP/1.1\nHost: 127.0.0.1\n\n",
        "space before a colon": b"GET / HTTP/1.1\r\nHost : 127.0.0.1\r\n\r\n",
        "data after the request": request("GET", "/") + request("GET", "/main.js"),
        "125 header fields": request("GET", "/", more=filler + "X-Last: 1\r\n"),
        "over 65,536 bytes": request("GET", "/", more=f"X-Big: {'x' * 65536}\r\n"),
        "an upgrade without a key": request("GET", "/", more="Connection: Upgrade\r\nUpgrade: websocket\r\n"
                                                           "Sec-WebSocket-Version: 13\r\n"),
        "an upgrade to another protocol": request("GET", "/", more="Connection: Upgrade\r\nUpgrade: h2c\r\n"),
        "Connection: upgrade alone": request("GET", "/", more="Connection: upgrade\r\n"),
        "an upgrade from a foreign origin": request(
            "GET", "/", more="Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: https://evil.example\r\n"),
    }
    for name, raw in closed.items():
        answer = exchange(port, raw)
        assert answer == b"", (name, answer[:200])
    # The end of the stream before the request is complete.
    assert exchange(port, b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n", shut_write=True) == b""
    # 124 fields are within the limit.
    status, _fields, _body = parse(exchange(port, request("GET", "/", more=filler)))
    assert status == "HTTP/1.1 200 OK", status


def check_other_sites(port):
    """Another site's request is 403 whatever it asks for, before any route reads it; the page's own,
    a typed address and a plain tool are served. A stream query that cannot be read is a 400."""
    for target, more in (("/records?after=0&since=600", "Sec-Fetch-Site: cross-site\r\n"),
                         ("/records?after=x", "Sec-Fetch-Site: cross-site\r\n"),
                         ("/status.json", "Origin: https://evil.example\r\n"),
                         ("/version.json", "Sec-Fetch-Site: same-site\r\n"),
                         ("/nope", "Sec-Fetch-Site: cross-site\r\n")):
        status, fields, _body = parse(exchange(port, request("GET", target, more=more)))
        assert status == "HTTP/1.1 403 Forbidden", (target, more, status)
        assert fields["cache-control"] == "no-store" and fields["x-content-type-options"] == "nosniff", fields
    for more in ("Sec-Fetch-Site: same-origin\r\n", "Sec-Fetch-Site: none\r\n",
                 "Origin: http://127.0.0.1:{port}\r\nSec-Fetch-Site: same-origin\r\n", ""):
        status, _fields, _body = parse(exchange(port, request("GET", "/records?after=0", more=more)))
        assert status == "HTTP/1.1 200 OK", (more, status)
    status, _fields, body = parse(exchange(port, request("GET", "/?history=x", more=UPGRADE)))
    assert (status, body) == ("HTTP/1.1 400 Bad Request", b"history must be whole seconds, 0 or more\n"), (status, body)


async def check_while_streaming(port, checks):
    """WebSocket clients, as a script and as the page served here, take the MAX_CLIENTS places and
    get records; the checks run meanwhile (the page is no client of the stream), a client more is
    closed without a response, and the clients still get records."""
    async with contextlib.AsyncExitStack() as stack:
        clients = []
        for origin in (None, f"http://127.0.0.1:{port}", f"http://localhost:{port}"):
            clients.append(await stack.enter_async_context(websockets.connect(
                f"ws://127.0.0.1:{port}/", origin=origin, ping_interval=None, max_size=None, compression=None,
                close_timeout=1)))
        assert len(clients) == MAX_CLIENTS
        for client in clients:
            message = await client.recv()
            assert isinstance(message, bytes) and message[0] in (0, 4), message
        for name, check in checks:
            started = time.monotonic()
            await asyncio.to_thread(check)
            print(f"page over http: {name} ({time.monotonic() - started:.1f} s)", flush=True)
        assert await asyncio.to_thread(exchange, port, request("GET", "/", more=UPGRADE)) == b""
        for client in clients:
            message = await client.recv()
            assert isinstance(message, bytes) and message[0] in (0, 4), message


def main():
    page = expected_page()
    # Its errors go to a file: under Wine, service processes may inherit the stream and hold it open.
    errors = tempfile.TemporaryFile()
    synth = subprocess.Popen([*COMMAND, "--port", "0", "--rate", "1000", "--frame-rate", "60",
                              "--max-clients", str(MAX_CLIENTS)],
                             stdout=subprocess.PIPE, stderr=errors, stdin=subprocess.DEVNULL, text=True)
    try:
        line = synth.stdout.readline()
        match = re.search(r"ws://127\.0\.0\.1:(\d+)", line)
        if not match:
            errors.seek(0)
            raise AssertionError(f"no address: {line!r} {errors.read().decode(errors='replace')}")
        port = int(match.group(1))
        checks = (("files", lambda: check_files(port, page)), ("404", lambda: check_not_found(port)),
                  ("closed", lambda: check_closed_without_response(port)),
                  ("other sites", lambda: check_other_sites(port)))
        asyncio.run(asyncio.wait_for(check_while_streaming(port, checks), 3 * DEADLINE_SECONDS))
        assert synth.poll() is None, "the synth ended"
    finally:
        synth.terminate()
        status = synth.wait(30)
    # The native synth ends cleanly on SIGTERM (a sanitizer's finding would change that); under
    # Wine the signal ends the process itself.
    errors.seek(0)
    expected = -signal.SIGTERM if COMMAND[-1].endswith(".exe") else 0
    assert status == expected, (status, errors.read().decode(errors="replace"))
    print("ok")


if __name__ == "__main__":
    main()
