"""The streaming benchmark: runs the servers against the load client, summarises the runs,
checks the targets and writes docs/BENCHMARKS.md. `scripts/bench` is its command."""
