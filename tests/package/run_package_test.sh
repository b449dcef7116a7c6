#!/usr/bin/env bash
# Makes the source and binary Debian packages (scripts/package.sh) in a folder
# of its own and checks them: lintian passes the .changes and the .dsc with no
# error and no warning; unpacked into a temporary root, the control files name
# the OpenCV runtime packages and OpenCV 4's bound; the reference package
# holds the HTML, with Debian's jquery linked in where its pages load it; the autopkgtests
# (debian/tests: the downstream example built three ways against the
# development package, the programs' --version and --help) pass on that root;
# a consumer's dpkg-shlibdeps finds its dependency on libbalmot0.1 through the
# package's symbols file, with no bound above; the programs need and call the
# shared libraries, and balmot-tools depends on the very upstream release of
# libbalmot0.1 built with it (they call its private node); and the programs'
# usage and manual pages work. (Run as root, scripts/package.sh builds the
# architecture-dependent half again, suite included, as an ordinary user
# whose group is not its user id, as a build daemon does.)
# Usage: run_package_test.sh SOURCE_DIR CXX [DEBIAN_ARCH]
# DEBIAN_ARCH: the packages are cross-built for it (arm64, say).
set -euo pipefail
source_dir=$1
cxx=$2
arch=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The package build runs the suite, whose tests that run children as another
# user (as root) need the build folder open to them.
chmod 755 "$work"
# shellcheck source=tests/install/run_example.sh
source "$here/../install/run_example.sh"

if ! "$source_dir/scripts/package.sh" ${arch:+--arch "$arch"} "$work/build" >/dev/null; then
  # The builds' logs go with $work: show what each failed test of a package
  # build's suite printed (the whole build's and the arch-any half's), which
  # the tail package.sh shows may not reach.
  grep -E -A 40 '\*\*\*(Failed|Timeout|Exception)' "$work"/build/dpkg-buildpackage*.log >&2 || true
  exit 1
fi

echo "-- lintian (source and binary packages)"
# Debian 12's and 13's lintian know policy only up to their release and call a
# newer Standards-Version (the current policy's, as an upload needs) a
# warning. Priority: optional is the default, which newer lintian calls a
# redundant field; a lintian that does not know that yet asks for the field,
# which is let pass on such releases alone.
report=$(lintian --pedantic --info --suppress-tags newer-standards-version \
  "$work"/build/*.changes "$work"/build/*.dsc 2>&1 | grep -vE '^running with root' || true)
if ! lintian-explain-tags redundant-priority-optional-field >/dev/null 2>&1; then
  report=$(grep -vE '^W: .*: recommended-field .*Priority( \[[^]]*\])?$' <<<"$report" || true)
fi
if grep -qE '^[EW]: ' <<<"$report"; then
  echo "$report"
  echo "lintian found errors or warnings"
  exit 1
fi
echo "lintian: no error, no warning${report:+ (notes: $(grep -c . <<<"$report"))}"

# The OpenCV core runtime's name on this release (libopencv-core406 on Debian
# 12, libopencv-core410 on 13), as its development package depends on it.
opencv_core_dev=libopencv-core-dev${arch:+:$arch}
opencv_core=$(dpkg-query -W -f='${Depends}' "$opencv_core_dev" | grep -oE 'libopencv-core[0-9][0-9a-z.+-]*' | head -n 1) ||
  { echo "cannot tell the OpenCV core runtime package from $opencv_core_dev"; exit 1; }

root=$work/root
for package in libbalmot0.1 libbalmot-dev balmot-tools; do
  deb=$(ls "$work/build/${package}_"*.deb)
  dpkg-deb -x "$deb" "$root"
  depends=$(dpkg-deb -f "$deb" Depends)
  echo "$package: $depends"
  case $package in
    libbalmot0.1)
      require_match "$depends" "$opencv_core " "$package to depend on OpenCV's runtime"
      require_match "$(dpkg-deb --ctrl-tarfile "$deb" | tar -t)" '^\./symbols$' \
        "$package to ship a symbols file" ;;
    balmot-tools)
      require_match "$depends" "$opencv_core " "$package to depend on OpenCV's runtime"
      # The programs use the shared libraries' private node, which may change
      # with any release: they need this very upstream release, no older, no
      # newer one, and the library package built with them must be one.
      require_match "$depends" 'libbalmot0\.1 (>= ' "$package to depend on libbalmot0.1"
      require_match "$depends" 'libbalmot0\.1 (<< ' "$package to depend on this libbalmot0.1 release only"
      library_version=$(dpkg-deb -f "$(ls "$work/build/libbalmot0.1_"*.deb)" Version)
      while read -r relation bound; do
        dpkg --compare-versions "$library_version" "$relation" "$bound" ||
          { echo "$package's libbalmot0.1 ($relation $bound) refuses the libbalmot0.1 $library_version built with it"; exit 1; }
      done < <(grep -oE 'libbalmot0\.1 \([<>=]+ [^)]+\)' <<<"$depends" | sed -E 's/.*\(([<>=]+) ([^)]+)\)/\1 \2/')
      ;;
    libbalmot-dev)
      require_match "$depends" 'libbalmot0\.1 (= ' "$package to depend on its libbalmot0.1"
      require_match "$depends" 'libopencv-dev (<< 5)' "$package to want OpenCV 4, not 5" ;;
  esac
done
# The reference is made by the native build only (package.sh).
if [ -z "$arch" ]; then
  echo "-- the reference package"
  deb=$(ls "$work/build/libbalmot-doc_"*_all.deb)
  fields=$(dpkg-deb -f "$deb" Architecture Multi-Arch Section Depends)
  echo "libbalmot-doc: $(tr '\n' ' ' <<<"$fields")"
  require_match "$fields" '^Multi-Arch: foreign$' "libbalmot-doc to be Multi-Arch: foreign"
  dpkg-deb -x "$deb" "$root"
  html=$root/usr/share/doc/libbalmot-doc/html
  # Debian's jquery in place of the copy Doxygen writes, where its pages load
  # one (Doxygen 1.9); otherwise neither the file nor the dependency.
  if grep -qls 'jquery\.js' "$html"/*.html; then
    require_match "$fields" '^Depends: .*libjs-jquery' "libbalmot-doc to depend on libjs-jquery"
    require_match "$(readlink "$html/jquery.js")" '^\.\./\.\./\.\./javascript/jquery/jquery\.js$' \
      "the reference's jquery.js to be a link to libjs-jquery's"
  else
    if grep -q libjs-jquery <<<"$fields" || [ -e "$html/jquery.js" ] || [ -L "$html/jquery.js" ]; then
      echo "no page loads jquery.js, yet libbalmot-doc ships it or depends on libjs-jquery"
      exit 1
    fi
  fi
  page=$(cat "$html/BALMOTIPFeature_8h.html")
  require_match "$page" 'computeNegativeImage' "the reference to document computeNegativeImage"
  require_match "$page" 'BALMOT_ERR_SIZE_MISMATCH' "the reference to list computeNegativeImage's codes"
  require_match "$(ls "$root/usr/share/doc-base")" 'libbalmot-doc' "the reference's doc-base entry"
  # The main page's link to the guide lands on the guide, as it is shipped.
  require_match "$(cat "$html/index.html")" 'href="\.\./library-guide\.md"' "the main page to link the guide"
  if [ ! -f "$html/../library-guide.md" ] || [ ! -f "$html/../pyramid.png" ]; then
    echo "libbalmot-doc: no library-guide.md (with its picture) beside the reference"
    exit 1
  fi
fi
triplet=$(dpkg-architecture ${arch:+-a"$arch"} -qDEB_HOST_MULTIARCH 2>/dev/null)
libdir=$root/usr/lib/$triplet
[ -e "$libdir/libBALMOT.so.0.1" ] && [ -e "$libdir/libBALMOT.a" ]

echo "-- the autopkgtests (debian/tests) on the unpacked packages"
pc=$(cat "$libdir/pkgconfig/balmot.pc")
require_match "$pc" '^prefix=/usr$' "balmot.pc to say prefix=/usr"
# The same scripts as autopkgtest runs on an installed system, from the source
# tree, with the unpacked root in place of /usr.
for test in $(sed -nE 's/^Tests: //p' "$source_dir/debian/tests/control"); do
  (cd "$source_dir" && BALMOT_TEST_ROOT=$root AUTOPKGTEST_TMP=$work/autopkgtest-$test \
    CXX=$cxx DEB_HOST_MULTIARCH=$triplet "debian/tests/$test")
done
example=$work/autopkgtest-consumer/cmake-shared/example

echo "-- a consumer package's dpkg-shlibdeps"
# The library package as a package build tree (its DEBIAN/shlibs included),
# where dpkg-shlibdeps looks first.
tree=$work/libbalmot0.1-tree
dpkg-deb -R "$(ls "$work/build/libbalmot0.1_"*.deb)" "$tree"
consumer=$work/consumer
mkdir -p "$consumer/debian"
printf 'Source: consumer\nMaintainer: A <a@example.org>\n\nPackage: consumer\nArchitecture: any\nDescription: d\n d\n' \
  >"$consumer/debian/control"
deps=$(cd "$consumer" && env ${arch:+DEB_HOST_ARCH="$arch"} dpkg-shlibdeps -O -S"$tree" -l"$tree/usr/lib/$triplet" \
  "$example" 2>&1)
echo "$deps"
require_match "$deps" 'shlibs:Depends=.*libbalmot0.1 (>= 0\.1\.0)' \
  "dpkg-shlibdeps to find libbalmot0.1 for a consumer"
# A consumer of the public calls alone may take any later release.
if grep -q 'libbalmot0.1 (<<' <<<"$deps"; then
  echo "a consumer of the public calls alone is bound to this release: $deps"
  exit 1
fi

echo "-- hardening of the packaged binaries"
for binary in "$root/usr/bin/inkflip" "$root/usr/bin/snapreel" "$libdir/libBALMOT.so.0.1"; do
  dynamic=$(readelf -d "$binary")
  require_match "$dynamic" 'BIND_NOW\|FLAGS.*NOW' "$binary to be linked with BIND_NOW"
  symbols=$(readelf --dyn-syms -W "$binary")
  require_match "$symbols" '__stack_chk_fail' "$binary to be built with the stack protector"
done
for binary in "$root/usr/bin/inkflip" "$root/usr/bin/snapreel"; do
  require_match "$(readelf -h "$binary")" 'Type:.*DYN' "$binary to be a position-independent executable"
  require_match "$(readelf --dyn-syms -W "$binary")" '__[a-z]*printf_chk' \
    "$binary to be built with _FORTIFY_SOURCE"
done
require_match "$(file -L "$root/usr/bin/inkflip")" ', stripped' "inkflip to be stripped"

echo "-- the programs package"
# The programs need the shared libraries of libbalmot0.1 and take the
# libraries' calls from them (not from a copy of the archives of their own).
for program in inkflip snapreel; do
  dynamic=$(readelf -d "$root/usr/bin/$program")
  require_match "$dynamic" 'NEEDED.*\[libBALMOT\.so\.0\.1\]' "$program to need libBALMOT.so.0.1"
  require_match "$dynamic" 'NEEDED.*\[libcvlegacy\.so\.0\.1\]' "$program to need libcvlegacy.so.0.1"
  imported=$(nm -D --undefined-only "$root/usr/bin/$program")
  require_match "$imported" '@BALMOT_0\.1$' "$program to call libBALMOT.so.0.1"
  require_match "$imported" '@CVLEGACY_0\.1$' "$program to call libcvlegacy.so.0.1"
done
require_match "$(nm -D --undefined-only "$root/usr/bin/snapreel")" '@CVLEGACY_PRIVATE_0\.1$' \
  "snapreel to call libcvlegacy.so.0.1's private node"
export LD_LIBRARY_PATH=$libdir
require_match "$("$root/usr/bin/inkflip")" 'Usage As : inkflip' "inkflip to print its usage"
page=$(MANWIDTH=80 man -M "$root/usr/share/man" inkflip 2>&1)
require_match "$page" 'inkflip - show the negatives of a numbered image sequence' \
  "man inkflip to show the manual page"
echo "package test passed"
