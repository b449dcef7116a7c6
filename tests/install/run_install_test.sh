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
  # (the linker's own _edata, _end and __bss_start aside); and the names the
  # OpenCV 4 layer's own headers mark for the programs, which are not
  # installed, against what it exports under its private node.
  # declared_in DECLARATION FILES...: the names of the functions FILES declare
  # as the extended regular expression DECLARATION, which ends with "NAME(".
  declared_in() {
    local declaration=$1
    shift
    cat "$@" | tr -s ' \n' '  ' | grep -oE "$declaration" | sed -E 's/.*[ *&]([A-Za-z]+)\($/\1/' |
      sort -u
  }
  mapfile -t installed_headers < <(find "$prefix/include" -name '*.h')
  declared=$(declared_in '(BALMOT_API|CVLEGACY_API) ([A-Za-z_*]+ )+[A-Za-z]+\(' "${installed_headers[@]}")
  source_dir=$(cd "$here/../.." && pwd)
  private_headers=$(grep -lE '(CVLEGACY_PRIVATE|DURABLE_WRITE)_API [^;(#]*\(' "$source_dir"/cvlegacy/*.h \
    "$source_dir"/durable_write/*.h)
  # (Any return type: a template's too.)
  # shellcheck disable=SC2086
  private=$(declared_in '(CVLEGACY_PRIVATE|DURABLE_WRITE)_API [^;(#]*[ *&][A-Za-z]+\(' $private_headers)
  [ -n "$private" ] || { echo "no CVLEGACY_PRIVATE_API call found in $source_dir/cvlegacy"; exit 1; }
  for header in $private_headers; do
    if [ -n "$(find "$prefix/include" -name "$(basename "$header")")" ]; then
      echo "a header of the private node is installed: $(basename "$header")"
      exit 1
    fi
  done
  exported_public=
  exported_private=
  # Each library's symbols carry a version node of its own (nm writes
  # NAME@@NODE; each node is itself a symbol of the library).
  for lib_nodes in libBALMOT.so.0.1:BALMOT_0.1 libcvlegacy.so.0.1:CVLEGACY_0.1:CVLEGACY_PRIVATE_0.1; do
    IFS=: read -r lib node private_node <<<"$lib_nodes"
    exported=$("${NM:-nm}" -D --defined-only -C "$libdir/$lib" | awk '{$1 = ""; $2 = ""; print}' |
      sed -E 's/^ +//' | grep -vxE "_edata|_end|__bss_start|$node${private_node:+|$private_node}")
    public_count=0
    private_count=0
    while IFS= read -r symbol; do
      name=$(echo "${symbol%@@*}" | sed -E 's/\(.*//; s/^(cvlegacy|durable_write):://')
      if [[ $symbol == *"@@$node" ]]; then
        grep -qxF -- "$name" <<<"$declared" || { echo "exported but not public: $symbol"; exit 1; }
        exported_public+="$name"$'\n'
        public_count=$((public_count + 1))
      elif [ -n "$private_node" ] && [[ $symbol == *"@@$private_node" ]]; then
        grep -qxF -- "$name" <<<"$private" ||
          { echo "exported under $private_node but not marked CVLEGACY_PRIVATE_API: $symbol"; exit 1; }
        exported_private+="$name"$'\n'
        private_count=$((private_count + 1))
      else
        echo "exported without the version node $node${private_node:+ or $private_node}: $symbol"
        exit 1
      fi
    done <<<"$exported"
    echo "$lib: $public_count symbols exported under $node${private_node:+, $private_count under $private_node}"
  done
  # And the other way: every public operation is exported, each marked call
  # under the private node.
  while IFS= read -r name; do
    grep -qxF -- "$name" <<<"$exported_public" || { echo "public but not exported: $name"; exit 1; }
  done <<<"$declared"
  while IFS= read -r name; do
    grep -qxF -- "$name" <<<"$exported_private" ||
      { echo "marked CVLEGACY_PRIVATE_API but not exported under the private node: $name"; exit 1; }
  done <<<"$private"
  echo "$(wc -l <<<"$declared") public operations, each exported; $(wc -l <<<"$private") calls for the programs under the private node"

  echo "-- the installed programs on the shared libraries"
  for program in inkflip snapreel; do
    check_linked_shared "$prefix/bin/$program"
    require_match "$(LD_LIBRARY_PATH=$libdir "$prefix/bin/$program" --version)" "^$program " \
      "the installed $program to run on the shared libraries"
  done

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
