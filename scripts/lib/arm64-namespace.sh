#!/usr/bin/env bash
# Run by scripts/test-arm64.sh as the first process of private user, mount and
# PID namespaces: gives them a binfmt_misc of their own that hands arm64
# programs to the root's qemu, then runs the build and the tests in the root
# through root-namespace.sh. Every mount here belongs to these namespaces and
# goes with them.
# Usage: arm64-namespace.sh ROOT SOURCE_DIR [COMMAND...]
# COMMAND runs in the root (at /src) instead of the build and the tests.
set -euo pipefail
root=$1
source_dir=$2
shift 2
[ $# -gt 0 ] || set -- bash /src/scripts/lib/arm64-build-and-test.sh

mount -t proc proc "$root/proc"
binfmt=$root/proc/sys/fs/binfmt_misc
emulated_children=yes
conf=$root/usr/lib/binfmt.d/qemu-aarch64.conf
# (Outside a user namespace of its own, the mount would be the host's
# binfmt_misc: BALMOT_NO_BINFMT says so, and nothing is registered.)
if [ -z "${BALMOT_NO_BINFMT:-}" ] && mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null; then
  # :name:type:offset:magic:mask:interpreter:flags, as qemu-user-static ships
  # it; the interpreter becomes the root's qemu, opened now (flag F), so that
  # it serves inside the root too.
  IFS=: read -r _ name type offset magic mask _ _ < <(grep -v '^#' "$conf")
  printf ':%s:%s:%s:%s:%s:%s:F' "$name" "$type" "$offset" "$magic" "$mask" \
    "$root/usr/bin/qemu-aarch64-static" >"$binfmt/register"
else
  emulated_children=no
  [ -n "${BALMOT_NO_BINFMT:-}" ] ||
    echo "this kernel gives no private binfmt_misc: only the tests that start no child program run"
fi

# shellcheck source=scripts/lib/debian-root.sh
source "$(dirname "$0")/debian-root.sh"
mapfile -t environment < <(passed_through)
exec bash "$(dirname "$0")/root-namespace.sh" "$root" "$source_dir" "" "${environment[@]}" \
  BALMOT_EMULATED_CHILDREN="$emulated_children" \
  CMAKE_TOOLCHAIN_FILE=/src/cmake/toolchains/aarch64-linux-gnu.cmake \
  PKG_CONFIG=aarch64-linux-gnu-pkg-config NM=aarch64-linux-gnu-nm -- "$@"
