#!/usr/bin/python3
"""Writes the Windows download, vantrel-VERSION-windows-x64.zip: the two exes, the quick start, the
licence, the notices of everything linked into the exes or embedded in them, and SHA256SUMS of the
other entries. The same inputs give the same bytes: entries sorted, one fixed time stamp (the
commit's, from SOURCE_DATE_EPOCH), fixed permissions, no extra fields.

Usage: make_zip.py --vantrel EXE --synth EXE --version V --out DIR [--source REPO]
Prints the zip's path."""
import argparse
import hashlib
import os
import subprocess
import sys
import time
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
# Third-party code in the exes: linked (Asio's headers, the GCC and mingw-w64 runtimes, linked
# statically) or embedded (uPlot, in the page the program serves). Title, where its terms are read.
NOTICES = [
    ("uPlot (the viewer page's plots), MIT License", "viewer/node_modules/uplot/LICENSE"),
    ("Asio (networking), Boost Software License 1.0", "/usr/share/doc/libasio-dev/copyright"),
    ("GCC runtime: libgcc and libstdc++, GPL 3 with the GCC Runtime Library Exception",
     "/usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright"),
    ("mingw-w64 runtime: the C runtime start-up code and winpthreads",
     "/usr/share/doc/mingw-w64-x86-64-dev/copyright"),
]
OLDEST_ZIP_TIME = 315532800  # 1980-01-01, the first time a zip entry can hold


def epoch(source):
    """SOURCE_DATE_EPOCH, else the commit's time, else the oldest time a zip can hold."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        out = subprocess.run(["git", "-C", str(source), "log", "-1", "--format=%ct"], capture_output=True, text=True,
                             check=True, timeout=30).stdout.strip()
        return int(out)
    except (OSError, subprocess.SubprocessError, ValueError):
        return OLDEST_ZIP_TIME


def windows_text(text):
    """Text with CRLF line ends, which every Windows editor shows as lines."""
    return text.replace("\r\n", "\n").replace("\n", "\r\n").encode("utf-8")


def notices(source):
    parts = ["Third-party software in vantrel.exe and vantrel-synth.exe, and the terms it comes under.\n"]
    for title, path in NOTICES:
        file = Path(path) if Path(path).is_absolute() else source / path
        if not file.is_file():
            sys.exit(f"make_zip: the notice for {title} is missing: {file}")
        parts.append(f"\n{'=' * 78}\n{title}\n(from {path})\n{'=' * 78}\n\n{file.read_text(encoding='utf-8')}")
    return "".join(parts)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--vantrel", required=True)
    parser.add_argument("--synth", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--source", default=str(HERE.parent))
    options = parser.parse_args()
    source = Path(options.source)

    entries = {
        "vantrel.exe": Path(options.vantrel).read_bytes(),
        "vantrel-synth.exe": Path(options.synth).read_bytes(),
        "README.txt": windows_text((HERE / "README.txt").read_text(encoding="utf-8").replace("@VERSION@", options.version)),
        "LICENSE.txt": windows_text((source / "LICENSE").read_text(encoding="utf-8")),
        "THIRD-PARTY-NOTICES.txt": windows_text(notices(source)),
    }
    # sha256sum -c reads this as it is (binary mode marks, LF line ends).
    entries["SHA256SUMS"] = "".join(f"{hashlib.sha256(data).hexdigest()} *{name}\n"
                                    for name, data in sorted(entries.items())).encode("ascii")

    stamp = time.gmtime(max(epoch(source), OLDEST_ZIP_TIME))[:6]
    out = Path(options.out)
    out.mkdir(parents=True, exist_ok=True)
    path = out / f"vantrel-{options.version}-windows-x64.zip"
    partial = path.with_suffix(".zip.partial")
    with zipfile.ZipFile(partial, "w") as archive:
        for name in sorted(entries):
            info = zipfile.ZipInfo(name, date_time=stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3  # Unix, so that the permissions below are read
            info.external_attr = (0o100755 if name.endswith(".exe") else 0o100644) << 16
            archive.writestr(info, entries[name], compresslevel=9)
    partial.replace(path)
    print(path)


if __name__ == "__main__":
    main()
