"""The raw results of a run, saved as JSON so that the report can be written again from them
(`scripts/bench --report-only`). The matrix is keyed by (configuration, server); on disk a key
is "configuration name | server", read back into the configuration of that name."""
import datetime
import json

from . import configs

SEPARATOR = " | "


def _keyed(runs):
    return {f"{config.name}{SEPARATOR}{server}": value for (config, server), value in runs.items()}


def _unkeyed(saved, matrix):
    runs = {}
    for key, value in saved.items():
        name, server = key.split(SEPARATOR, 1)
        runs[(configs.by_name(name, matrix), server)] = value
    return runs


def save(path, matrix, nagle, memory, micro, started, elapsed, settings, syscalls=None):
    with open(path, "w") as f:
        json.dump({"matrix": _keyed(matrix), "syscalls": _keyed(syscalls or {}),
                   "nagle": nagle, "memory": memory, "micro": micro, "started": started.isoformat(),
                   "elapsed": elapsed, "args": settings}, f, indent=1)


def load(path, matrix=configs.KNOWN):
    """The saved results; fails on a configuration the harness no longer has rather than
    leaving its runs (and their targets) out of the report."""
    with open(path) as f:
        saved = json.load(f)
    saved["matrix"] = _unkeyed(saved["matrix"], matrix)
    saved["syscalls"] = _unkeyed(saved.get("syscalls", {}), matrix)
    saved["started"] = datetime.datetime.fromisoformat(saved["started"])
    return saved
