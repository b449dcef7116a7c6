#!/usr/bin/env bash
# Builds BALMOT and runs the whole test suite, makes the API reference (any
# Doxygen warning fails it), runs the analysers and the fuzz targets, then the
# suite again under AddressSanitizer and UndefinedBehaviorSanitizer. Installs
# what it needs. Prints what failed and the summaries; a build's own output
# only when it fails. Where there are cores to spare (8 or more), the
# sanitizer build, the analysers and the fuzz runs go side by side with the
# debug build and suite (the first two at lower priorities, so that the
# suite's timing is kept); each phase's output is shown as a whole, in the
# same order.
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

status=0
# The sanitizer build starts with the debug build, at a lower priority, so
# that it takes only what the debug build and the suite leave.
if $side_by_side; then start_phase asan 10 build_suite asan; fi
echo "== tests (debug build) =="
if ! build_suite default; then
  if $side_by_side; then wait "${phase_pids[asan]}" || true; fi
  exit 1
fi
if $side_by_side; then
  # The analysers read build/default, now configured, at the lowest priority:
  # nothing waits on them. The fuzzers build in a folder of their own.
  start_phase lint 19 scripts/lint.sh --configured
  start_phase fuzz 0 scripts/fuzz.sh 30
fi
test_suite default || status=1
echo "== API reference (Doxygen; a warning fails it) =="
if cmake --build --preset default --target doc >build/reference.log 2>&1; then
  echo "reference: build/default/reference/html/index.html"
else
  cat build/reference.log
  echo "the API reference failed; whole output in build/reference.log"
  status=1
fi
echo "== static analysis and format =="
if $side_by_side; then
  finish_phase lint || status=1
else
  scripts/lint.sh --configured || status=1
  echo "== fuzzing the image text file readers =="
  scripts/fuzz.sh 30 || status=1
fi
echo "== tests under ASan + UBSan =="
if $side_by_side; then
  { finish_phase asan && test_suite asan; } || status=1
else
  { build_suite asan && test_suite asan; } || status=1
fi
if $side_by_side; then
  echo "== fuzzing the image text file readers =="
  finish_phase fuzz || status=1
fi
exit "$status"
