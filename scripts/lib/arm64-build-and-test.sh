#!/usr/bin/env bash
# Inside the arm64 root (scripts/test-arm64.sh): cross-builds the source at
# /src with the arm64 presets and runs each one's whole suite under qemu.
# Nested CMake builds (install, package, subproject tests) cross-build too:
# CMake takes CMAKE_TOOLCHAIN_FILE from the environment for a new build tree,
# which arm64-namespace.sh sets, with PKG_CONFIG and NM for the scripts.
set -euo pipefail
cd /src
jobs=$(nproc)
# shellcheck source=scripts/lib/suite.sh
source scripts/lib/suite.sh

filter=()
if [ "${BALMOT_EMULATED_CHILDREN:-yes}" != yes ]; then
  filter=(-LE starts-programs)
fi
status=0
for preset in arm64 arm64-optimised; do
  echo "== arm64 tests ($preset) =="
  if build_suite "$preset"; then
    test_suite "$preset" "${filter[@]}" || status=1
  else
    status=1
  fi
done
exit "$status"
