#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and builds the downstream
# example against it twice: through the CMake package and through pkg-config.
# Usage: run_install_test.sh BUILD_DIR CXX "CXXFLAGS" "LDFLAGS"
set -euo pipefail
build_dir=$1
cxx=$2
cxx_flags=${3:-}
ld_flags=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
expected="frame_0007.png: negative pixel 245 235 225, pyramid level 1 is 32 x 24"

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null

echo "-- CMake package"
cmake -S "$here/downstream" -B "$work/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$ld_flags" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
mkdir -p "$work/out-cmake"
out=$("$work/cmake-build/example" "$work/out-cmake")
echo "$out"
[ "$out" = "$work/out-cmake/$expected" ]
head -3 "$work/out-cmake/negative.txt" | tr '\n' ' ' | grep -qx '64 48 3 '

echo "-- pkg-config"
export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++17 $cxx_flags "$here/downstream/example.cpp" -o "$work/example-pc" \
  $(pkg-config --cflags --libs balmot) $ld_flags
mkdir -p "$work/out-pc"
out=$("$work/example-pc" "$work/out-pc")
echo "$out"
[ "$out" = "$work/out-pc/$expected" ]
echo "install test passed"
