#!/usr/bin/env bash
# Builds BALMOT and runs the whole test suite, the analysers and the fuzz
# targets, then the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs what it needs. Prints what failed and
# the summaries; a build's own output only when it fails. Where there are
# cores to spare (8 or more), the sanitizer build, the analysers and the fuzz
# runs go side by side with the debug build and suite (the first two at lower
# priorities, so that the suite's timing is kept); each phase's output is
# shown as a whole, in the same order.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
# shellcheck source=scripts/lib/suite.sh
source scripts/lib/suite.sh

mkdir -p build
side_by_side=false
[ "$jobs" -ge 8 ] && side_by_side=true

status=0
if $side_by_side; then
  # The sanitizer build starts with the debug build, at a lower priority, so
  # that it takes only what the debug build and the suite leave.
  (
    renice -n 10 -p "$BASHPID" >/dev/null
    if build_suite asan >build/asan-phase.log 2>&1; then echo 0; else echo 1; fi \
      >build/asan-phase.status
  ) &
  asan_build_pid=$!
fi
echo "== tests (debug build) =="
if ! build_suite default; then
  if $side_by_side; then wait "$asan_build_pid" || true; fi
  exit 1
fi
if $side_by_side; then
  # The analysers read build/default, now configured, at the lowest priority:
  # nothing waits on them. The fuzzers build in a folder of their own.
  (
    renice -n 19 -p "$BASHPID" >/dev/null
    if scripts/lint.sh --configured >build/lint-phase.log 2>&1; then echo 0; else echo 1; fi \
      >build/lint-phase.status
  ) &
  lint_pid=$!
  (if scripts/fuzz.sh 30 >build/fuzz-phase.log 2>&1; then echo 0; else echo 1; fi \
    >build/fuzz-phase.status) &
  fuzz_pid=$!
fi
test_suite default || status=1
if $side_by_side; then
  wait "$lint_pid" || true
  echo "== static analysis and format =="
  cat build/lint-phase.log
  [ "$(cat build/lint-phase.status)" = 0 ] || status=1
else
  echo "== static analysis and format =="
  scripts/lint.sh --configured || status=1
  echo "== fuzzing the image text file readers =="
  scripts/fuzz.sh 30 || status=1
fi
echo "== tests under ASan + UBSan =="
if $side_by_side; then
  wait "$asan_build_pid" || true
  cat build/asan-phase.log
  { [ "$(cat build/asan-phase.status)" = 0 ] && test_suite asan; } || status=1
else
  { build_suite asan && test_suite asan; } || status=1
fi
if $side_by_side; then
  wait "$fuzz_pid" || true
  echo "== fuzzing the image text file readers =="
  cat build/fuzz-phase.log
  [ "$(cat build/fuzz-phase.status)" = 0 ] || status=1
fi
exit "$status"
