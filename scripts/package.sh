#!/usr/bin/env bash
# Makes the Debian packages the Debian way (debian/, dpkg-buildpackage with
# debhelper): libbalmot0.1 (the shared libraries), libbalmot-dev (headers,
# static archives, link names, CMake package, balmot.pc), libbalmot-doc (the
# API reference in HTML), balmot-tools (inkflip and snapreel, with their
# manual pages) and their -dbgsym packages,
# and the source package (the orig tarball from scripts/release-tarball.sh,
# .dsc, .debian.tar.xz, .changes), in build/package/ (or the folder given as
# the first argument), and prints their paths. The package build runs the
# suite (DEB_BUILD_OPTIONS=nocheck leaves it out). Install the three by name
# (the -dbgsym ones are not needed), as root or with sudo:
#   apt install ./build/package/libbalmot0.1_*.deb ./build/package/libbalmot-dev_*.deb \
#     ./build/package/balmot-tools_*.deb
# and the reference too, if wanted: ./build/package/libbalmot-doc_*.deb.
# Installs what it needs.
# Usage: package.sh [--arch DEBIAN_ARCH] [FOLDER]
#   --arch arm64: cross-built for that architecture (needs its cross toolchain
#   and its -dev packages, as in the root of scripts/test-arm64.sh); the
#   architecture-independent libbalmot-doc is left to the native build.
set -euo pipefail
cd "$(dirname "$0")/.."

arch_options=()
whole=()
if [ "${1:-}" = --arch ]; then
  # A cross build cannot run the suite: the nocheck profile leaves it out with
  # its build dependencies.
  arch_options=(-a"$2" -Pnocheck)
  whole=(--build=source,any)
  export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck"
  shift 2
fi
# A cross build has its packages already (the host-only list does not apply).
[ ${#arch_options[@]} -gt 0 ] || scripts/install-deps.sh >/dev/null
out=$(mkdir -p "${1:-build/package}" && cd "${1:-build/package}" && pwd)
# The source package comes from the release tarball (its orig tarball), the
# binary ones from the source package's tree, unpacked from it: what is built
# is what a sponsor would upload. The build leaves the working tree as it was.
rm -rf "$out/src" "$out"/*.deb "$out"/*.ddeb "$out"/*.dsc "$out"/*.changes "$out"/*.buildinfo \
  "$out"/*.debian.tar.* "$out"/*.orig.tar.* "$out"/balmot-*.tar.xz
tarball=$(scripts/release-tarball.sh "$out/src")
tar -xJf "$tarball" -C "$out/src"
rm "$tarball"
src=$out/src/$(basename "$tarball" .tar.xz)
[ -d debian ] || { echo "no debian/ here to package with" >&2; exit 1; }
# debian/ as it is now, for each build (the working tree may change meanwhile).
tar -cf "$out/src/debian.tar" debian
tar -xf "$out/src/debian.tar" -C "$src"
log=$out/dpkg-buildpackage.log
# Source and binary packages; DEB_BUILD_OPTIONS (nocheck, parallel=...) as given.
if ! (cd "$src" && dpkg-buildpackage "${arch_options[@]}" "${whole[@]}" -us -uc -j"$(nproc)") >"$log" 2>&1; then
  tail -n 40 "$log" >&2
  echo "dpkg-buildpackage failed; whole output in $log" >&2
  exit 1
fi
# The build daemons build the two halves apart: the architecture-dependent
# packages (-B) on each architecture, the independent ones (-A) once. Each
# half is built again from a clean copy of the source (without the suite,
# which the whole build ran) and must give the very packages the whole build
# gave.
# A cross build makes the architecture-dependent half alone already.
halves=(-A -B)
[ ${#arch_options[@]} -eq 0 ] || halves=()
# A build daemon builds the architecture-dependent half, suite included, as an
# ordinary user whose group is not its user id (Rules-Requires-Root: no), in
# a folder of its own, with no home folder. Run as root, this script builds it
# so too: as a user id and a group id that no account and no group here has.
# Run as an ordinary user, it builds as that user, as the whole build did.
build_user=()
user_copy=
trap '[ -z "$user_copy" ] || rm -rf "$user_copy"' EXIT
if [ "$(id -u)" -eq 0 ]; then
  build_uid=2102
  while getent passwd "$build_uid" >/dev/null || getent group "$build_uid" >/dev/null ||
    getent passwd "$((build_uid + 4))" >/dev/null || getent group "$((build_uid + 4))" >/dev/null; do
    build_uid=$((build_uid + 100))
  done
  build_gid=$((build_uid + 4))
  build_user=(setpriv --reuid="$build_uid" --regid="$build_gid" --clear-groups
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/nonexistent LANG=C.UTF-8)
fi
for half in "${halves[@]}"; do
  build_options=${DEB_BUILD_OPTIONS:-}
  as=()
  if [ "$half" = -B ] && [ ${#build_user[@]} -gt 0 ]; then
    as=("${build_user[@]}")
    # Out of reach of other users' folders (the checkout may be in /root).
    copy=$(mktemp -d)
    user_copy=$copy
    chown "$build_uid:$build_gid" "$copy"
  else
    # The whole build ran the suite as this user already.
    build_options="${build_options:+$build_options }nocheck"
    copy=$out/half$half
    rm -rf "$copy"
    mkdir -p "$copy"
  fi
  tar -xJf "$out"/src/*.orig.tar.xz -C "$copy"
  tar -xf "$out/src/debian.tar" -C "$copy/$(basename "$src")"
  [ ${#as[@]} -eq 0 ] || chown -R "$build_uid:$build_gid" "$copy"
  half_log=$out/dpkg-buildpackage$half.log
  if ! (cd "$copy/$(basename "$src")" && "${as[@]}" env DEB_BUILD_OPTIONS="$build_options" \
    dpkg-buildpackage "$half" -us -uc -j"$(nproc)") >"$half_log" 2>&1; then
    tail -n 40 "$half_log" >&2
    echo "dpkg-buildpackage $half failed; whole output in $half_log" >&2
    exit 1
  fi
  for deb in "$copy"/*.deb; do
    if ! cmp -s "$deb" "$out/src/$(basename "$deb")"; then
      echo "$(basename "$deb") of the build $half differs from the whole build's" >&2
      exit 1
    fi
  done
  rm -rf "$copy"
done
for made in "$out"/src/*.deb "$out"/src/*.ddeb "$out"/src/*.dsc "$out"/src/*.changes \
  "$out"/src/*.buildinfo "$out"/src/*.debian.tar.* "$out"/src/*.orig.tar.*; do
  [ -e "$made" ] && mv "$made" "$out"/
done
rm -rf "$out/src"
ls "$out"/*.dsc "$out"/*.changes "$out"/*deb
