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

# The README's first program: its CMakeLists.txt block beside the program,
# built and run as a user would, on a missing input too.
first=$work/first
mkdir -p "$first"
awk '
  /^<!-- the first program.s CMakeLists.txt -->$/ { marked = 1; next }
  marked && /^```cmake$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }
' "$source_dir/README.md" >"$first/CMakeLists.txt"
[ -s "$first/CMakeLists.txt" ] || { echo "README.md: no marked CMakeLists.txt block"; exit 1; }
cp "$source_dir/examples/negative.cpp" "$first/"
cmake -S "$first" -B "$first/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBALMOT_DIR="$binary_dir" \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$linker_flags" >/dev/null
cmake --build "$first/build" >/dev/null
pixel=$("$first/build/negative" "$source_dir/docs/pyramid.png" "$first/negative.png")
read -r -a p <<<"$pixel"
if [ ${#p[@]} -ne 3 ] || [ ! -s "$first/negative.png" ]; then
  echo "the README's first program printed \"$pixel\" and saved no negative"
  exit 1
fi
echo "the examples and the README's first program build and run against $binary_dir"
