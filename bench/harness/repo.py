"""Where the benchmark finds the tree, the binaries and the figures it shares with the C++."""
import os
import pathlib
import re

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.path.join(REPO, "build", "native")
PEERS = os.path.join(REPO, "bench", "peers")
OUT_DIR = os.path.join(REPO, "build", "bench")
REPORT = os.path.join(REPO, "docs", "BENCHMARKS.md")

QUEUE_BOUND_NAME = "kClientQueueCapacity"
_QUEUE_BOUND = re.compile(r"\b" + QUEUE_BOUND_NAME + r"\s*=\s*([0-9']+)\s*;")


def find_executable(name):
    for root, _, files in os.walk(BUILD):
        if name in files and os.access(os.path.join(root, name), os.X_OK):
            return os.path.join(root, name)
    return None


def queue_bound_records(sources=None):
    """The records a client's queue holds at most, read from the server's own definition: the
    constant is found by its name wherever the sources keep it, so moving files does not break
    this, and a renamed or duplicated constant stops the benchmark instead of misreporting."""
    sources = sources if sources is not None else {
        str(path): path.read_text() for path in pathlib.Path(REPO, "src").rglob("*.hpp")}
    found = [(path, int(match.group(1).replace("'", "")))
             for path, text in sources.items() for match in _QUEUE_BOUND.finditer(text)]
    if len(found) != 1:
        raise RuntimeError(f"expected one definition of {QUEUE_BOUND_NAME} under src/, found {len(found)}: "
                           + ", ".join(path for path, _ in found))
    return found[0][1]
