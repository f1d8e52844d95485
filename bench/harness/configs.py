"""The configurations every server is measured in. Targets and results refer to these
objects, never to their names, so a renamed configuration keeps its targets."""
from dataclasses import dataclass


@dataclass(frozen=True)
class Configuration:
    name: str
    clients: int
    rate: int  # records per second; 0 is as fast as the server takes them


ONE_CLIENT = Configuration("1 client at 1,000/s", 1, 1000)
# One 8 kHz mouse watched by one page, then by two: where the cost of every record shows.
ONE_AT_8K = Configuration("1 client at 8,000/s", 1, 8000)
TWO_AT_8K = Configuration("2 clients at 8,000/s", 2, 8000)
SIXTEEN_CLIENTS = Configuration("16 clients at 8,000/s", 16, 8000)
HUNDRED_CLIENTS = Configuration("100 clients at 8,000/s", 100, 8000)
THOUSAND_CLIENTS = Configuration("1,000 clients at 100/s", 1000, 100)
SATURATED = Configuration("16 clients saturated (--rate 0)", 16, 0)

MATRIX = (ONE_CLIENT, ONE_AT_8K, TWO_AT_8K, SIXTEEN_CLIENTS, HUNDRED_CLIENTS, THOUSAND_CLIENTS, SATURATED)
SERVERS = ("vantrel-synth", "ceiling", "floor", "ws")
# Where vantrel-synth's cost per record is held to the floor's, and where system calls are
# counted, in a pass of their own (counting slows the server down). Rounds here move by up to
# 20 %, so the matrix runs them at least `--floor-rounds` times.
PER_RECORD = (ONE_AT_8K, TWO_AT_8K, SIXTEEN_CLIENTS)


def rounds_for(config, settings):
    """How many rounds of the matrix measure `config`."""
    return max(settings.rounds, settings.floor_rounds) if config in PER_RECORD else settings.rounds


def by_name(name, matrix=MATRIX):
    """The configuration called `name`; saved results name their configurations."""
    found = [config for config in matrix if config.name == name]
    if len(found) != 1:
        raise KeyError(f"{len(found)} configurations are called {name!r}; "
                       f"the matrix has {', '.join(repr(c.name) for c in matrix)}")
    return found[0]
