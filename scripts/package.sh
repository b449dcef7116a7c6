#!/usr/bin/env bash
# Makes the Debian packages the Debian way (debian/, dpkg-buildpackage with
# debhelper): libbalmot0.1 (the shared libraries), libbalmot-dev (headers,
# static archives, link names, CMake package, balmot.pc), balmot-tools
# (inkflip and snapreel, with their manual pages) and their -dbgsym packages,
# in build/package/ (or the folder given as the first argument), and prints
# their paths. The source is copied there first, so the build leaves the
# working tree as it was. Install them with
#   sudo apt install ./build/package/*.deb
# Installs what it needs.
# Usage: package.sh [--arch DEBIAN_ARCH] [FOLDER]
#   --arch arm64: cross-built for that architecture (needs its cross toolchain
#   and its -dev packages, as in the root of scripts/test-arm64.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

arch_options=()
if [ "${1:-}" = --arch ]; then
  arch_options=(-a"$2")
  shift 2
fi
# A cross build has its packages already (the host-only list does not apply).
[ ${#arch_options[@]} -gt 0 ] || scripts/install-deps.sh >/dev/null
out=$(mkdir -p "${1:-build/package}" && cd "${1:-build/package}" && pwd)
version=$(dpkg-parsechangelog -S Version)
src=$out/src/balmot-${version%-*}
rm -rf "$out/src" "$out"/*.deb "$out"/*.ddeb
mkdir -p "$src"
# The files git tracks or would track where there is a checkout; all but the build
# folders elsewhere.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard | xargs -0 cp --parents -t "$src"
else
  tar --exclude=./build --exclude=./.git -cf - . | tar -xf - -C "$src"
fi
log=$out/dpkg-buildpackage.log
if ! (cd "$src" && dpkg-buildpackage "${arch_options[@]}" -b -us -uc -j"$(nproc)") >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "dpkg-buildpackage failed; whole output in $log" >&2
  exit 1
fi
mv "$out"/src/*.deb "$out"/
for ddeb in "$out"/src/*.ddeb; do [ -e "$ddeb" ] && mv "$ddeb" "$out"/; done
rm -rf "$out/src"
ls "$out"/*deb
