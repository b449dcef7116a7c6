#!/usr/bin/env bash
# Builds and runs the examples of examples/ against this build folder, as
# find_package(BALMOT) finds it with -DBALMOT_DIR.
# Usage: run_examples_test.sh SOURCE_DIR BINARY_DIR [CXX_FLAGS [LINKER_FLAGS]]
# (the build's own flags, so that a sanitizer build's archives link).
set -euo pipefail
source_dir=$1
binary_dir=$2
cxx_flags=${3:-}
linker_flags=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/readme/check_examples.sh
source "$source_dir/tests/readme/check_examples.sh"
check_examples "$source_dir/examples" "$work/build" "$source_dir/docs/pyramid.png" \
  -DBALMOT_DIR="$binary_dir" -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags"
echo "the examples build and run against $binary_dir"
