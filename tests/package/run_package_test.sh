#!/usr/bin/env bash
# Makes the Debian packages (scripts/package.sh) in a folder of its own,
# unpacks them into a temporary root, and checks them: the control files name
# the OpenCV runtime packages, the downstream example builds against the
# unpacked development package (CMake package and pkg-config) and runs with
# the unpacked shared libraries, and inkflip from the programs package runs.
# Usage: run_package_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/install/run_example.sh
source "$here/../install/run_example.sh"

"$source_dir/scripts/package.sh" "$work/build" >/dev/null
root=$work/root
for package in libbalmot0 libbalmot-dev balmot-tools; do
  deb=$(ls "$work/build/${package}_"*.deb)
  dpkg-deb -x "$deb" "$root"
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$package: $depends"
  case $package in
    libbalmot0 | balmot-tools)
      require_match "$depends" 'libopencv-core406' "$package to depend on OpenCV's runtime" ;;
    libbalmot-dev)
      require_match "$depends" 'libbalmot0 (= ' "$package to depend on its libbalmot0" ;;
  esac
done
libdir=$root/usr/lib/$(ls "$root/usr/lib")
[ -e "$libdir/libBALMOT.so.0" ] && [ -e "$libdir/libBALMOT.a" ]

echo "-- the example on the unpacked development package"
cmake -S "$source_dir/tests/install/downstream" -B "$work/example" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_PREFIX_PATH="$root/usr" -DCMAKE_SKIP_RPATH=ON >/dev/null
cmake --build "$work/example" >/dev/null
require_match "$(readelf -d "$work/example/example")" 'NEEDED.*\[libBALMOT\.so\.0\]' \
  "the example to need libBALMOT.so.0"
LD_LIBRARY_PATH=$libdir run_example "$work/example/example" "$work/out-cmake"
# shellcheck disable=SC2046
c++ -std=c++17 "$source_dir/tests/install/downstream/example.cpp" -o "$work/example-pc" \
  $(PKG_CONFIG_PATH=$libdir/pkgconfig pkg-config --cflags --libs balmot opencv4)
LD_LIBRARY_PATH=$libdir run_example "$work/example-pc" "$work/out-pc"

echo "-- inkflip from the programs package"
require_match "$("$root/usr/bin/inkflip")" 'Usage As : inkflip' "inkflip to print its usage"
echo "package test passed"
