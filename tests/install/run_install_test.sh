#!/usr/bin/env bash
# Installs BALMOT into a temporary prefix and builds the downstream example
# against it twice: through the CMake package and through pkg-config.
# Usage: run_install_test.sh static BUILD_DIR CXX "CXXFLAGS" "LDFLAGS"
#        run_install_test.sh shared SOURCE_DIR CXX "CXXFLAGS" "LDFLAGS"
# static installs the given build tree. shared configures a build of its own
# with BALMOT_BUILD_SHARED=ON; the example must then need libBALMOT.so.0.1, run
# with the library found through that name, and the libraries must export
# nothing but what their public headers declare, under their version nodes.
set -euo pipefail
mode=$1
tree=$2
cxx=$3
cxx_flags=${4:-}
ld_flags=${5:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# shellcheck source=tests/install/run_example.sh
source "$here/run_example.sh"
prefix=$work/prefix

if [ "$mode" = shared ]; then
  cmake -S "$tree" -B "$work/balmot-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DBALMOT_BUILD_SHARED=ON -DBALMOT_BUILD_TESTS=OFF -DBALMOT_BUILD_TOOLS=OFF \
    -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$cxx_flags" \
    -DCMAKE_SHARED_LINKER_FLAGS="$ld_flags" -DCMAKE_EXE_LINKER_FLAGS="$ld_flags" >/dev/null
  cmake --build "$work/balmot-build" >/dev/null
  tree=$work/balmot-build
fi
cmake --install "$tree" --prefix "$prefix" >/dev/null
# Every installed file is in the manifest, balmot.pc too (packagers read it).
grep -q '/pkgconfig/balmot\.pc$' "$tree/install_manifest.txt"
grep -q '/pkgconfig/balmot-cvlegacy\.pc$' "$tree/install_manifest.txt"
libdir=$(dirname "$(find "$prefix" -name 'libBALMOT.a' | head -n 1)")

# The exported targets bring consumers the OpenCV modules the libraries call,
# and no others (no highgui, which only the programs use).
targets=$(cat "$libdir/cmake/BALMOT/BALMOTTargets.cmake")
require_match "$targets" 'INTERFACE_LINK_LIBRARIES "opencv_core;opencv_imgproc"' \
  "BALMOT to link OpenCV's core and imgproc only"
require_match "$targets" 'INTERFACE_LINK_LIBRARIES "opencv_core;opencv_imgcodecs;opencv_videoio"' \
  "cvlegacy to link OpenCV's core, imgcodecs and videoio only"
if grep -q 'opencv_highgui' <<<"$targets"; then
  echo "the exported targets link opencv_highgui"
  exit 1
fi

# A shared build's example needs the libraries by their SONAME and finds them
# there only (no run path into the prefix is allowed to do it).
check_linked_shared() {
  local dynamic libraries
  dynamic=$(readelf -d "$1")
  require_match "$dynamic" 'NEEDED.*\[libBALMOT\.so\.0\.1\]' "$1 to need libBALMOT.so.0.1"
  require_match "$dynamic" 'NEEDED.*\[libcvlegacy\.so\.0\.1\]' "$1 to need libcvlegacy.so.0.1"
  # What the dynamic loader itself finds (as ldd asks it), for any architecture
  # this machine runs.
  libraries=$(LD_LIBRARY_PATH=$libdir LD_TRACE_LOADED_OBJECTS=1 "$1")
  require_match "$libraries" "libBALMOT\.so\.0\.1 => $libdir/libBALMOT\.so\.0\.1" \
    "libBALMOT.so.0.1 to be found in $libdir"
}

echo "-- CMake package ($mode)"
cmake -S "$here/downstream" -B "$work/cmake-build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$cxx_flags" -DCMAKE_EXE_LINKER_FLAGS="$ld_flags" \
  -DCMAKE_SKIP_RPATH=ON >/dev/null
cmake --build "$work/cmake-build" >/dev/null
if [ "$mode" = shared ]; then
  check_linked_shared "$work/cmake-build/example"
  LD_LIBRARY_PATH=$libdir run_example "$work/cmake-build/example" "$work/out-cmake"
else
  run_example "$work/cmake-build/example" "$work/out-cmake"
fi

echo "-- pkg-config ($mode)"
export PKG_CONFIG_PATH="$libdir/pkgconfig"
pc=$(cat "$libdir/pkgconfig/balmot.pc")
# Installed elsewhere than /usr, it finds its prefix from where it lies.
require_match "$pc" '^prefix=${pcfiledir}/' "a balmot.pc that finds its prefix from where it lies"
if [ "$mode" = shared ]; then
  # The shared library brings OpenCV's libraries itself.
  require_match "$pc" '^Requires\.private: opencv4$' "OpenCV in Requires.private"
else
  require_match "$pc" '^Requires: opencv4$' "OpenCV in Requires"
fi
# Each library by its own name: the records' alone links no OpenCV 4 layer.
records_libs=$("${PKG_CONFIG:-pkg-config}" --libs balmot)
if grep -q cvlegacy <<<"$records_libs"; then
  echo "pkg-config --libs balmot links cvlegacy too: $records_libs"
  exit 1
fi
require_match "$("${PKG_CONFIG:-pkg-config}" --libs balmot-cvlegacy)" '-lcvlegacy' "balmot-cvlegacy.pc to link cvlegacy"
# The example calls OpenCV and cvlegacy too, so it asks for both.
# shellcheck disable=SC2046,SC2086
"$cxx" -std=c++17 $cxx_flags "$here/downstream/example.cpp" -o "$work/example-pc" \
  $("${PKG_CONFIG:-pkg-config}" --cflags --libs balmot balmot-cvlegacy opencv4) $ld_flags
if [ "$mode" = shared ]; then
  check_linked_shared "$work/example-pc"
  LD_LIBRARY_PATH=$libdir run_example "$work/example-pc" "$work/out-pc"

  echo "-- exported symbols"
  # The names the public headers declare, against what the libraries export
  # (the linker's own _edata, _end and __bss_start aside).
  include=$prefix/include
  declared=$(find "$include" -name '*.h' -exec cat {} + | tr -s ' \n' '  ' |
    grep -oE '(BALMOT_API|CVLEGACY_API) ([A-Za-z_*]+ )+[A-Za-z]+\(' |
    sed -E 's/.* ([A-Za-z]+)\($/\1/' | sort -u)
  all_exported=
  # Each library's symbols carry its version node (nm writes NAME@@NODE), which
  # is itself a symbol of the library.
  for lib_node in libBALMOT.so.0.1:BALMOT_0.1 libcvlegacy.so.0.1:CVLEGACY_0.1; do
    lib=${lib_node%%:*}
    node=${lib_node#*:}
    exported=$("${NM:-nm}" -D --defined-only -C "$libdir/$lib" | awk '{$1 = ""; $2 = ""; print}' |
      sed -E 's/^ +//' | grep -vxE "_edata|_end|__bss_start|$node")
    count=$(echo "$exported" | wc -l)
    echo "$lib: $count symbols exported, version node $node"
    while IFS= read -r symbol; do
      [[ $symbol == *"@@$node" ]] || { echo "exported without the version node $node: $symbol"; exit 1; }
      name=$(echo "${symbol%"@@$node"}" | sed -E 's/\(.*//; s/^cvlegacy:://')
      grep -qxF -- "$name" <<<"$declared" || { echo "exported but not public: $symbol"; exit 1; }
      all_exported+="$name"$'\n'
    done <<<"$exported"
  done
  # And the other way: every public operation is exported.
  while IFS= read -r name; do
    grep -qxF -- "$name" <<<"$all_exported" || { echo "public but not exported: $name"; exit 1; }
  done <<<"$declared"
  echo "$(wc -l <<<"$declared") public operations, each exported"

  echo "-- balmot.pc with absolute install folders"
  cmake -S "$(dirname "$here")/.." -B "$work/absolute" -G Ninja -DBALMOT_BUILD_TESTS=OFF \
    -DBALMOT_BUILD_PROGRAMS=OFF -DBALMOT_BUILD_TOOLS=OFF -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_INSTALL_LIBDIR=/opt/x/lib -DCMAKE_INSTALL_INCLUDEDIR=/opt/x/include >/dev/null
  absolute=$(cat "$work/absolute/balmot.pc")
  require_match "$absolute" '^libdir=/opt/x/lib$' "an absolute libdir written as it is"
  require_match "$absolute" '^includedir=/opt/x/include$' "an absolute includedir written as it is"

  echo "-- balmot.pc for /usr"
  cmake -S "$(dirname "$here")/.." -B "$work/usr" -G Ninja -DBALMOT_BUILD_TESTS=OFF \
    -DBALMOT_BUILD_PROGRAMS=OFF -DBALMOT_BUILD_TOOLS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
  usr=$(cat "$work/usr/balmot.pc")
  require_match "$usr" '^prefix=/usr$' "prefix=/usr for an install under /usr"
  require_match "$usr" '^libdir=${prefix}/lib' "the libdir under that prefix"
fi
echo "install test passed ($mode)"
