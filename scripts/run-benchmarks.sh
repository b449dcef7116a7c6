#!/usr/bin/env bash
# Two whole runs of every benchmark program, and the tables of
# docs/benchmarks.md made from them.
#
#   scripts/run-benchmarks.sh [OUT_DIR]
#
# OUT_DIR (default build/bench-runs/DATE) gets machine.txt (date, processor,
# cores, caches, kernel, load before each run), one JSON file per program and
# run, and tables.md. Each program runs in turn, run A of all of them before
# run B, so that a slow minute of the machine shows as a difference between
# the runs rather than as a figure. BALMOT_BENCH_CPUS (e.g. 4-14) pins the
# runs with taskset. The figures mean something only on a quiet machine: the
# load average before each run is written down for that reason.
# BALMOT_BENCH_REPETITIONS (default 10) and BALMOT_BENCH_MIN_TIME (seconds a
# repetition runs at least, Google Benchmark's default when unset) trade
# spread against the run's length.
set -euo pipefail
cd "$(dirname "$0")/.."

out=${1:-build/bench-runs/$(date -u +%Y-%m-%d)}
mkdir -p "$out"
repetitions=${BALMOT_BENCH_REPETITIONS:-10}

cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" >/dev/null

pin=()
if [[ -n ${BALMOT_BENCH_CPUS:-} ]]; then
  pin=(taskset -c "$BALMOT_BENCH_CPUS")
fi

{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "repetitions: $repetitions, least time each: ${BALMOT_BENCH_MIN_TIME:-the default} s"
  echo "processor: $(lscpu | sed -n 's/^Model name: *//p')"
  echo "cores: $(nproc) online${BALMOT_BENCH_CPUS:+, pinned to $BALMOT_BENCH_CPUS}"
  echo "last-level cache: $(lscpu | sed -n 's/^L3 cache: *//p')"
  echo "kernel: $(uname -sr), $(sed -n 's/^PRETTY_NAME=//p' /etc/os-release | tr -d '"')"
  echo "transparent huge pages: $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo unknown)"
} >"$out/machine.txt"

# The programs with repetitions run them interleaved and keep only the
# aggregates; the capture and start-up programs time whole runs of the real
# programs and report their own counters, once per case.
aggregated=(balmot_bench balmot_inkflip_bench)
for run in A B; do
  echo "run $run load: $(cut -d' ' -f1-3 /proc/loadavg)" >>"$out/machine.txt"
  for program in build/release/bench/balmot_*bench; do
    name=$(basename "$program")
    args=(--benchmark_out="$out/$name-$run.json" --benchmark_out_format=json)
    if [[ " ${aggregated[*]} " == *" $name "* ]]; then
      args+=(--benchmark_repetitions="$repetitions" --benchmark_enable_random_interleaving=true
             --benchmark_report_aggregates_only=true)
      if [[ -n ${BALMOT_BENCH_MIN_TIME:-} ]]; then
        args+=(--benchmark_min_time="$BALMOT_BENCH_MIN_TIME")
      fi
    fi
    echo "== run $run: $name" >&2
    "${pin[@]}" "$program" "${args[@]}" >"$out/$name-$run.txt"
  done
done

scripts/bench-table.py "$out" >"$out/tables.md"
echo "tables: $out/tables.md, machine: $out/machine.txt" >&2
