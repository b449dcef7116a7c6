#!/usr/bin/env bash
# Builds BALMOT and runs the whole test suite, then the suite again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
run_suite() {
  cmake --preset "$1"
  cmake --build --preset "$1" -j "$jobs"
  ctest --preset "$1" -j "$jobs"
}

echo "== tests (debug build) =="
run_suite default
echo "== static analysis and format =="
scripts/lint.sh
echo "== fuzzing the image text file readers =="
scripts/fuzz.sh 30
echo "== tests under ASan + UBSan =="
run_suite asan
