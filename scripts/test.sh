#!/usr/bin/env bash
# Builds BALMOT and runs the whole test suite, makes the API reference (any
# Doxygen warning fails it), runs the analysers and the fuzz targets, then the
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer. Installs
# what it needs. Prints what failed and the summaries; a build's own output
# only when it fails. Where there are cores to spare (8 or more), the
# sanitizer build, the analysers and the fuzz runs go side by side with the
# debug build and suite (the first two at lower priorities, so that the
# suite's timing is kept); each phase's output is shown as a whole, in the
# same order. The release build with the benchmarks is built too, and each
# benchmark program asked for its cases, so that a benchmark that no longer
# builds or starts is found here and not when it is next run. The last line is the verdict: passed, or each phase that failed
# and how (how many of its tests failed).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
# shellcheck source=scripts/lib/suite.sh
source scripts/lib/suite.sh

mkdir -p build
side_by_side=false
[ "$jobs" -ge 8 ] && side_by_side=true

# start_phase NAME NICENESS COMMAND...: runs COMMAND in the background at that
# niceness (0: this script's own), its output kept in build/NAME-phase.log,
# its status in build/NAME-phase.status, its process id in phase_pids[NAME].
declare -A phase_pids
start_phase() {
  local name=$1 niceness=$2
  shift 2
  (
    # Lower only, and never a reason to fail (already lower, say).
    if [ "$niceness" != 0 ]; then renice -n "$niceness" -p "$BASHPID" >/dev/null 2>&1 || true; fi
    if "$@" >"build/$name-phase.log" 2>&1; then echo 0; else echo 1; fi >"build/$name-phase.status"
  ) &
  phase_pids[$name]=$!
}
# finish_phase NAME: waits for it, shows its output; its status.
finish_phase() {
  wait "${phase_pids[$1]}" || true
  cat "build/$1-phase.log"
  [ "$(cat "build/$1-phase.status")" = 0 ]
}

# failed PHASE WHAT: the run has failed; the verdict, the last line, names
# PHASE and WHAT (how many of its tests failed, say).
failures=()
failed() {
  failures+=("$1: $2")
}
# verdict: the run's last line, and its exit status.
verdict() {
  if [ ${#failures[@]} -eq 0 ]; then
    echo "== verdict: passed (every phase) =="
    exit 0
  fi
  local joined
  joined=$(printf '%s; ' "${failures[@]}")
  echo "== verdict: FAILED: ${joined%; } =="
  exit 1
}

# check_benchmarks: the release preset (the benchmarks) built, and each
# Google Benchmark program listing its cases: it starts and registers them.
check_benchmarks() {
  build_suite release || return 1
  local program
  # Every Google Benchmark program, as scripts/run-benchmarks.sh finds them.
  for program in build/release/bench/balmot_*bench; do
    if ! "$program" --benchmark_list_tests >/dev/null; then
      echo "the benchmark program $program did not list its cases"
      return 1
    fi
  done
  echo "benchmarks: built (release preset); each program lists its cases"
}

# The kernel's link protections are the machine's: the suite only reads them
# unless the runner allows it to turn them on for the cases that need them.
if [ "${BALMOT_TESTS_MAY_CHANGE_SYSCTLS:-}" = 1 ]; then
  echo "kernel settings: the suite may turn fs.protected_* on while it runs (BALMOT_TESTS_MAY_CHANGE_SYSCTLS=1)"
else
  echo "kernel settings: only read (BALMOT_TESTS_MAY_CHANGE_SYSCTLS=1 lets the suite, as root, turn fs.protected_* on while it runs)"
fi

# The sanitizer build starts with the debug build, at a lower priority, so
# that it takes only what the debug build and the suite leave.
if $side_by_side; then start_phase asan 10 build_suite asan; fi
echo "== tests (debug build) =="
if ! build_suite default; then
  if $side_by_side; then wait "${phase_pids[asan]}" || true; fi
  failed "debug build" "did not build (the other phases need it)"
  verdict
fi
if $side_by_side; then
  # The analysers read build/default, now configured, at the lowest priority:
  # nothing waits on them. The fuzzers build in a folder of their own.
  start_phase lint 19 scripts/lint.sh --configured
  start_phase fuzz 0 scripts/fuzz.sh 30
  start_phase bench 19 check_benchmarks
fi
test_suite default || failed "tests (debug build)" "$suite_failures"
echo "== API reference (Doxygen; a warning fails it) =="
if cmake --build --preset default --target doc >build/reference.log 2>&1; then
  echo "reference: build/default/reference/html/index.html"
else
  cat build/reference.log
  echo "the API reference failed; whole output in build/reference.log"
  failed "API reference" "failed"
fi
echo "== static analysis and format =="
if $side_by_side; then
  finish_phase lint || failed "static analysis and format" "failed"
else
  scripts/lint.sh --configured || failed "static analysis and format" "failed"
  echo "== fuzzing the image text file readers =="
  scripts/fuzz.sh 30 || failed "fuzzing" "failed"
fi
echo "== tests under ASan + UBSan =="
if $side_by_side; then
  if ! finish_phase asan; then
    failed "ASan + UBSan build" "did not build"
  elif ! test_suite asan; then
    failed "tests under ASan + UBSan" "$suite_failures"
  fi
elif ! build_suite asan; then
  failed "ASan + UBSan build" "did not build"
elif ! test_suite asan; then
  failed "tests under ASan + UBSan" "$suite_failures"
fi
if $side_by_side; then
  echo "== fuzzing the image text file readers =="
  finish_phase fuzz || failed "fuzzing" "failed"
fi
echo "== benchmarks (release build) =="
if $side_by_side; then
  finish_phase bench || failed "benchmarks (release build)" "did not build or start"
else
  check_benchmarks || failed "benchmarks (release build)" "did not build or start"
fi
verdict
