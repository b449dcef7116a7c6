#!/usr/bin/env bash
# Builds BALMOT and runs the whole test suite, the analysers and the fuzz
# targets, then the suite again under AddressSanitizer and
# UndefinedBehaviorSanitizer. Installs what it needs. Prints what failed and
# the summaries; a build's own output only when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  local log=build/$1-build.log
  mkdir -p build
  if ! { cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"; } >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "build ($1) failed; whole output in $log"
    return 1
  fi
  # Passing tests are counted in the summary; everything else is shown.
  local statuses
  set +e
  ctest --preset "$1" -j "$jobs" 2>&1 |
    grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$'
  statuses=("${PIPESTATUS[@]}")
  set -e
  return "${statuses[0]}"
}

echo "== tests (debug build) =="
run_suite default
echo "== static analysis and format =="
scripts/lint.sh
echo "== fuzzing the image text file readers =="
scripts/fuzz.sh 30
echo "== tests under ASan + UBSan =="
run_suite asan
