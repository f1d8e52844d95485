"""How the report writes its figures."""


def us(nanos):
    """Nanoseconds as microseconds, three significant figures or more."""
    return "–" if nanos is None else f"{nanos / 1000:,.0f}" if nanos >= 100_000 else f"{nanos / 1000:,.1f}"


def ratio(a, b):
    return "–" if not a or not b else f"{a / b:.2f}x"


def mib(kib):
    return f"{kib / 1024:.1f} MiB"
