#!/usr/bin/env bash
# Makes the Debian packages from a release build with the shared libraries:
# libbalmot0, libbalmot-dev and balmot-tools, in build/package/ (or the
# folder given as the first argument). Their
# dependencies on Debian's OpenCV runtime packages are worked out by
# dpkg-shlibdeps. Install them with
#   sudo apt install ./build/package/*.deb
# Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${1:-build/package}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBALMOT_BUILD_SHARED=ON -DBALMOT_BUILD_TESTS=OFF -DBALMOT_BUILD_TOOLS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" >/dev/null
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/*.deb
