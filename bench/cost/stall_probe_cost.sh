#!/usr/bin/env bash
# What the stand-still probe costs: the CPU time of an otherwise idle vantrel-synth (one record a
# second, no client, no history) over SECONDS of wall time, with the probe and with
# --no-stall-probe, in turn, ROUNDS times; per cent of one core, from /proc.
# Usage: stall_probe_cost.sh VANTREL_SYNTH [SECONDS] [ROUNDS]
set -euo pipefail
synth=$1
seconds=${2:-20}
rounds=${3:-3}
tick=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
for round in $(seq "$rounds"); do
  for probe in on off; do
    arguments=(--port 0 --rate 1 --history 0)
    [[ $probe == off ]] && arguments+=(--no-stall-probe)
    "$synth" "${arguments[@]}" >/dev/null &
    pid=$!
    sleep 2  # past its start-up
    before=$(cpu_ticks "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo "round $round, probe $probe: $(echo "scale=2; ($after - $before) * 100 / ($tick * $seconds)" | bc) % of a core" \
         "(load average $(cut -d' ' -f1 /proc/loadavg))"
  done
done
