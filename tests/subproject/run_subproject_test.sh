#!/usr/bin/env bash
# BALMOT inside other people's builds: a consumer that adds the source tree
# with add_subdirectory builds only the libraries and links them; another
# finds a BALMOT build tree with find_package(BALMOT).
# Usage: run_subproject_test.sh SOURCE_DIR CXX
set -euo pipefail
source_dir=$1
cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/install/run_example.sh
source "$(cd "$(dirname "$0")" && pwd)/../install/run_example.sh"

echo "-- add_subdirectory"
cmake -S "$source_dir/tests/subproject/add_subdirectory" -B "$work/sub" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DBALMOT_SOURCE_DIR="$source_dir" >/dev/null
# Only the libraries and the example are there to build: no program, test,
# benchmark, fuzzer or tool.
unexpected=$(ninja -C "$work/sub" -t targets all | sed 's/:.*//; s|.*/||' |
  grep -xE 'inkflip|snapreel|snapreel_standin|inkflip_failing_windows|[A-Za-z]+Test|balmot_bench|.*_fuzzer|make_sample_sequence|make_pyramid_picture|crop_shown_frame|save_image_main|check_point_main|rand_gauss_golden_check.*|libbalmot_program_support\.a' |
  sort -u || true)
[ -z "$unexpected" ] || { echo "built as a subproject:" $unexpected; exit 1; }
cmake --build "$work/sub" >/dev/null
run_example "$work/sub/example" "$work/out-sub"
# The public headers compile; the library's own, the programs' and the
# layer's inner ones are not found.
probes=$(ninja -C "$work/sub" -t targets all | sed -n 's/^\(\(public\|private\)_[A-Za-z0-9_]*\):.*/\1/p' |
  sort -u)
[ -n "$probes" ] || { echo "no header probes"; exit 1; }
for probe in $probes; do
  if output=$(cmake --build "$work/sub" --target "$probe" 2>&1); then
    [[ $probe == public_* ]] || { echo "a consumer reaches ${probe#private_}"; exit 1; }
  else
    [[ $probe == private_* ]] || { echo "$output"; exit 1; }
    grep -q 'No such file or directory' <<<"$output" || { echo "$output"; exit 1; }
  fi
done

echo "-- find_package on a build tree"
cmake -S "$source_dir" -B "$work/balmot" -G Ninja -DCMAKE_CXX_COMPILER="$cxx" \
  -DBALMOT_BUILD_TESTS=OFF -DBALMOT_BUILD_PROGRAMS=OFF -DBALMOT_BUILD_TOOLS=OFF >/dev/null
cmake --build "$work/balmot" >/dev/null
cmake -S "$source_dir/tests/install/downstream" -B "$work/tree" -G Ninja \
  -DCMAKE_CXX_COMPILER="$cxx" -DBALMOT_DIR="$work/balmot" >/dev/null
cmake --build "$work/tree" >/dev/null
run_example "$work/tree/example" "$work/out-tree"
echo "subproject test passed"
