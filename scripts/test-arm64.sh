#!/usr/bin/env bash
# Builds BALMOT for arm64 and runs its whole test suite there, under qemu, in
# a Debian 12 root of its own: the default preset cross-built (warnings as
# errors), then an optimised build, each with every CTest test, the install,
# package, subproject, README and demo tests included (so the arm64 Debian
# packages are made and checked too).
#
# The root (debootstrap, the host's tools and the arm64 libraries listed in
# scripts/lib/arm64-packages.txt) is made once and kept in
# $BALMOT_ARM64_CACHE (default /var/cache/balmot-arm64); a change of that list
# makes it again. The tests run in private namespaces: a user namespace with
# a binfmt_misc of its own hands arm64 programs to qemu, so the host's
# binfmt_misc is never touched, and every mount goes when the run ends, however
# it ends. Where the kernel cannot give that binfmt_misc, the script says so
# and runs the tests that start no child program.
# Usage: test-arm64.sh [COMMAND...]: with a command (bash, say), runs that in
# the root at /src instead, with the emulation in place.
# Needs root (or sudo) for debootstrap and the namespaces. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$(pwd)

# shellcheck source=scripts/lib/debian-root.sh
source scripts/lib/debian-root.sh
as_root BALMOT_ARM64_CACHE "$0" "$@"
cache=${BALMOT_ARM64_CACHE:-/var/cache/balmot-arm64}
list=scripts/lib/arm64-packages.txt
mapfile -t packages < <(grep -vE '^[[:space:]]*(#|$)' "$list")
root=$(root_path "$cache" "${packages[@]}")
prepare_root "$root" bookworm arm64 "" "${packages[@]}"

started=$(date +%s)
status=0
inside=(bash "$source_dir/scripts/lib/arm64-namespace.sh" "$root" "$source_dir" "$@")
if unshare --user true 2>/dev/null; then
  in_user_namespace "${inside[@]}" || status=$?
else
  # Without user namespaces (switched off on some kernels) there is no private
  # binfmt_misc either: the run goes on in mount, PID and network namespaces.
  echo "this kernel gives no user namespace, so no private binfmt_misc: only the tests that start no child program run"
  BALMOT_NO_BINFMT=1 unshare --mount --pid --net --kill-child -- "${inside[@]}" || status=$?
fi
echo "arm64 step: $(($(date +%s) - started)) s"
exit "$status"
