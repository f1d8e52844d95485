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
FOUR_AT_8K = Configuration("4 clients at 8,000/s", 4, 8000)
EIGHT_AT_8K = Configuration("8 clients at 8,000/s", 8, 8000)
SIXTEEN_CLIENTS = Configuration("16 clients at 8,000/s", 16, 8000)
SEVENTEEN_AT_8K = Configuration("17 clients at 8,000/s", 17, 8000)
THIRTY_TWO_AT_8K = Configuration("32 clients at 8,000/s", 32, 8000)
HUNDRED_CLIENTS = Configuration("100 clients at 8,000/s", 100, 8000)
THOUSAND_CLIENTS = Configuration("1,000 clients at 100/s", 1000, 100)
SATURATED = Configuration("16 clients saturated (--rate 0)", 16, 0)

MATRIX = (ONE_CLIENT, ONE_AT_8K, TWO_AT_8K, SIXTEEN_CLIENTS, HUNDRED_CLIENTS, THOUSAND_CLIENTS, SATURATED)
# Where the ways of resuming the sessions a fan-out pass woke are compared: every client count from
# one to past the earlier bound of 16. Measured only when named with --config.
CLIENT_COUNTS = (ONE_AT_8K, TWO_AT_8K, FOUR_AT_8K, EIGHT_AT_8K, SIXTEEN_CLIENTS, SEVENTEEN_AT_8K, THIRTY_TWO_AT_8K)
KNOWN = (ONE_CLIENT, *CLIENT_COUNTS, HUNDRED_CLIENTS, THOUSAND_CLIENTS, SATURATED)  # the matrix's order
SERVERS = ("vantrel-synth", "ceiling", "floor", "ws")
# vantrel-synth with the two ways the rule it uses chooses between (`--session-wakeups`): the
# sessions a pass woke always resumed on their own executors, or on the fan-out's strand while at
# most 16 clients are connected. Measured only when named with --server.
WAKE_UP_WAYS = {"vantrel-synth-own": "own", "vantrel-synth-few": "few"}
KNOWN_SERVERS = SERVERS + tuple(WAKE_UP_WAYS)
# Where vantrel-synth's cost per record is held to the floor's, and where system calls are
# counted, in a pass of their own (counting slows the server down). Rounds here move by up to
# 20 %, so the matrix runs them at least `--floor-rounds` times.
PER_RECORD = (ONE_AT_8K, TWO_AT_8K, SIXTEEN_CLIENTS)


def rounds_for(config, settings):
    """How many rounds of the matrix measure `config`."""
    return max(settings.rounds, settings.floor_rounds) if config in PER_RECORD else settings.rounds


def by_name(name, matrix=KNOWN):
    """The configuration called `name`; saved results name their configurations."""
    found = [config for config in matrix if config.name == name]
    if len(found) != 1:
        raise KeyError(f"{len(found)} configurations are called {name!r}; "
                       f"the matrix has {', '.join(repr(c.name) for c in matrix)}")
    return found[0]
