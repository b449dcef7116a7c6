#!/usr/bin/env bash
# Runs the whole test command (scripts/test.sh) in a Debian 13 root of its
# own, with Debian 13's compilers, analysers, OpenCV and lintian: the same
# builds, suites, analysers, fuzz runs and packages as on the host.
#
# The root (debootstrap, git, and what scripts/install-deps.sh installs there,
# under Debian 13's names) is made once and kept in $BALMOT_DEBIAN13_CACHE
# (default /var/cache/balmot-debian13); a change of the installer makes it
# again. The run is in private user, mount, PID and network namespaces (only
# loopback), as the arm64 step's, and builds in build/debian13/ of this tree,
# mounted over the root's build/, so that the host's builds are left alone.
# Usage: test-debian13.sh [COMMAND...]: with a command (bash, say), runs that
# in the root at /src instead of the test command.
# Needs root (or sudo) for debootstrap and the namespaces. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

# shellcheck source=scripts/lib/debian-root.sh
source scripts/lib/debian-root.sh
as_root BALMOT_DEBIAN13_CACHE "$0" "$@"
cache=${BALMOT_DEBIAN13_CACHE:-/var/cache/balmot-debian13}
# git for the tests that read the checkout, iproute2 to bring loopback up.
packages=(git iproute2)
installer=scripts/install-deps.sh
root=$(root_path "$cache" "${packages[@]}" "$(cat "$installer")")
prepare_root "$root" trixie "" "$installer" "${packages[@]}"

[ $# -gt 0 ] || set -- scripts/test.sh
started=$(date +%s)
status=0
mapfile -t environment < <(passed_through)
in_user_namespace bash "$source_dir/scripts/lib/root-namespace.sh" "$root" "$source_dir" \
  "$source_dir/build/debian13" "${environment[@]}" -- "$@" || status=$?
echo "Debian 13 step: $(($(date +%s) - started)) s"
exit "$status"
