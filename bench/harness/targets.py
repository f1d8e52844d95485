"""The targets the report checks, as data. Each names the configuration object it is measured
in, so it cannot lose its figures to a renamed configuration, and one whose configuration is
not in the matrix is refused before anything runs. A target whose part of the run was skipped
(`--only-micro`, or a configuration left out with `--config`) is left out; one whose figures are
missing from a part that ran is reported as not measured, never dropped."""
from dataclasses import dataclass
from typing import Callable

from . import configs
from .figures import mib, ratio
from .measure import micro_median_ns

OURS = "vantrel-synth"


@dataclass(frozen=True)
class Evidence:
    summary: dict  # (Configuration, server) -> measure.summarize() of its rounds
    configs_ran: frozenset  # the configurations the matrix measured
    micro: dict
    memory: dict
    servers_ran: frozenset = frozenset(configs.SERVERS)  # the servers the matrix measured

    def figure(self, config, server, key):
        return self.summary[(config, server)].get(key)


@dataclass(frozen=True)
class Versus:
    """vantrel-synth's figure `key` at least (or at most) `factor` times another server's."""
    text: str
    config: configs.Configuration
    key: str
    other: str
    factor: float
    at_least: bool
    part = "matrix"

    def evaluate(self, evidence):
        ours, theirs = evidence.figure(self.config, OURS, self.key), evidence.figure(self.config, self.other, self.key)
        if not ours or not theirs:
            return None
        met = ours >= self.factor * theirs if self.at_least else ours <= self.factor * theirs
        return ratio(ours, theirs), met


@dataclass(frozen=True)
class VersusBest:
    """vantrel-synth's figure `key` at most `factor` times the lowest of the `others`' figures,
    which are measured only when named: the target is left out of a run without them."""
    text: str
    config: configs.Configuration
    key: str
    others: tuple
    factor: float
    part = "matrix"

    def ran(self, evidence):
        return all(other in evidence.servers_ran for other in self.others)

    def evaluate(self, evidence):
        ours = evidence.figure(self.config, OURS, self.key)
        theirs = [evidence.figure(self.config, other, self.key) for other in self.others]
        if not ours or not all(theirs):
            return None
        best = min(theirs)
        return ratio(ours, best), ours <= self.factor * best


@dataclass(frozen=True)
class Delivered:
    """Every record reached every client of vantrel-synth: no gap, no client dropped."""
    text: str
    config: configs.Configuration
    part = "matrix"

    def evaluate(self, evidence):
        s = evidence.summary[(self.config, OURS)]
        if "error" in s:
            return None
        met = s["delivered_min"] >= 0.999 and s["gaps_max"] == 0 and s["dropped_max"] == 0
        return f"{100 * s['delivered_min']:.2f}%, {s['gaps_max']} gaps", met


@dataclass(frozen=True)
class OursBelow:
    """vantrel-synth's figure `key` under `limit`, written by `show`."""
    text: str
    config: configs.Configuration
    key: str
    limit: float
    show: Callable = str
    part = "matrix"

    def evaluate(self, evidence):
        figure = evidence.figure(self.config, OURS, self.key)
        return None if figure is None else (self.show(figure), figure < self.limit)


@dataclass(frozen=True)
class IdleRssBelow:
    text: str
    limit_kib: int
    config = None
    part = "memory"

    def evaluate(self, evidence):
        kib = evidence.memory.get("idle_kib")
        return None if not kib else (mib(kib), kib < self.limit_kib)


@dataclass(frozen=True)
class MicroBelow:
    """A micro benchmark case's median time under `limit_ns`."""
    text: str
    program: str
    case: str
    limit_ns: float
    config = None
    part = "micro"

    def evaluate(self, evidence):
        nanos = micro_median_ns(evidence.micro, self.program, self.case)
        return None if nanos is None else (f"{nanos:.0f} ns", nanos < self.limit_ns)


def _latency(config):
    return (Delivered(f"{config.name}: every record delivered, no gap", config),
            Versus(f"{config.name}: p50 ≤ 2x ceiling", config, "p50", "ceiling", 2, at_least=False),
            Versus(f"{config.name}: p99 ≤ 2x ceiling", config, "p99", "ceiling", 2, at_least=False))


TARGETS = (
    Versus("saturated 16 clients: ≥ 0.8x ceiling msgs/s", configs.SATURATED, "msgs_per_s", "ceiling", 0.8, at_least=True),
    Versus("saturated 16 clients: ≥ 2x ws msgs/s", configs.SATURATED, "msgs_per_s", "ws", 2, at_least=True),
    *_latency(configs.ONE_CLIENT),
    *(Versus(f"{config.name}: CPU per delivered record ≤ 1.3x ceiling", config, "cpu_us_per_record", "ceiling", 1.3,
             at_least=False) for config in (configs.ONE_AT_8K, configs.TWO_AT_8K)),
    # The floor of vantrel's own design: what its code may add to the design's two hand-offs.
    *(Versus(f"{config.name}: CPU per delivered record ≤ 1.25x floor", config, "cpu_us_per_record", "floor", 1.25,
             at_least=False) for config in configs.PER_RECORD),
    *(Versus(f"{config.name}: {key} ≤ 1.5x floor", config, key, "floor", 1.5, at_least=False)
      for config in (configs.ONE_AT_8K, configs.TWO_AT_8K) for key in ("p50", "p99")),
    *_latency(configs.SIXTEEN_CLIENTS),
    Versus(f"{configs.HUNDRED_CLIENTS.name}: p99 ≤ 3x ceiling", configs.HUNDRED_CLIENTS, "p99", "ceiling", 3,
           at_least=False),
    Versus(f"{configs.HUNDRED_CLIENTS.name}: ≥ 0.9x ceiling msgs/s", configs.HUNDRED_CLIENTS, "msgs_per_s", "ceiling",
           0.9, at_least=True),
    OursBelow(f"{configs.HUNDRED_CLIENTS.name}: no client dropped", configs.HUNDRED_CLIENTS, "dropped_max", 1),
    Delivered(f"{configs.THOUSAND_CLIENTS.name}: every record delivered", configs.THOUSAND_CLIENTS),
    Versus(f"{configs.THOUSAND_CLIENTS.name}: p99 ≤ 2x ceiling", configs.THOUSAND_CLIENTS, "p99", "ceiling", 2,
           at_least=False),
    MicroBelow("EmitRecord median < 200 ns, no reader waiting", "emit_record_bench", "BM_EmitRecord_NoReaderWaiting", 200),
    IdleRssBelow("RSS idle < 8 MiB", 8 * 1024),
    OursBelow("RSS with 100 clients < 16 MiB", configs.HUNDRED_CLIENTS, "server_rss_kib", 16 * 1024, show=mib),
    # Whatever the rule decides, it costs no client count the latency of the better of the two
    # ways it chooses between.
    *(VersusBest(f"{config.name}: {key} ≤ 1.5x the better way of resuming woken sessions", config, key,
                 tuple(configs.WAKE_UP_WAYS), 1.5) for config in configs.CLIENT_COUNTS for key in ("p50", "p99")),
)


def check(targets=TARGETS, matrix=configs.KNOWN):
    """Refuses targets measured in a configuration the harness does not know, or against a server
    it does not measure."""
    missing = [t.text for t in targets if t.config is not None and t.config not in matrix]
    if missing:
        raise ValueError(f"targets in configurations the matrix does not run: {'; '.join(missing)}")
    strangers = [t.text for t in targets
                 if any(other not in configs.KNOWN_SERVERS for other in getattr(t, "others", (getattr(t, "other", OURS),)))]
    if strangers:
        raise ValueError(f"targets against servers the matrix does not measure: {'; '.join(strangers)}")


def rows(evidence, targets=TARGETS):
    """(target text, measured, met) per target whose part of the run ran; met is None when the
    part ran without giving the target's figures."""
    ran = {"micro": bool(evidence.micro), "memory": bool(evidence.memory)}
    out = []
    for target in targets:
        if not (target.config in evidence.configs_ran if target.part == "matrix" else ran[target.part]):
            continue
        if hasattr(target, "ran") and not target.ran(evidence):
            continue
        outcome = target.evaluate(evidence)
        out.append((target.text, *outcome) if outcome else (target.text, "–", None))
    return out
