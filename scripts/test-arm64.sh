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

if [ "$(id -u)" -ne 0 ]; then
  exec sudo --preserve-env=BALMOT_ARM64_CACHE "$0" "$@"
fi

cache=${BALMOT_ARM64_CACHE:-/var/cache/balmot-arm64}
mirror=http://deb.debian.org/debian
list=scripts/lib/arm64-packages.txt
mapfile -t packages < <(grep -vE '^[[:space:]]*(#|$)' "$list")
key=$(printf '%s\n' "$mirror" "${packages[@]}" | sha256sum | cut -c1-12)
root=$cache/root-$key

command -v debootstrap >/dev/null || {
  echo "Installing: debootstrap"
  { apt-get update -q && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends debootstrap; } >/dev/null
}

make_root() {
  local partial=$root.partial log=$cache/make-root.log
  echo "-- making the arm64 root in $root (once; whole output in $log)"
  rm -rf "$cache"/root-*
  mkdir -p "$cache"
  if ! {
    debootstrap --variant=minbase bookworm "$partial" "$mirror" &&
      cp /etc/resolv.conf "$partial/etc/resolv.conf" &&
      printf 'deb %s bookworm main\ndeb %s bookworm-updates main\ndeb %s-security bookworm-security main\n' \
        "$mirror" "$mirror" "$mirror" >"$partial/etc/apt/sources.list" &&
      # A mount namespace of its own: /proc and /dev go with it.
      unshare --mount --fork -- sh -ec '
        root=$1
        shift
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        chroot "$root" dpkg --add-architecture arm64
        chroot "$root" apt-get update -q
        DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -q \
          --no-install-recommends "$@"
        chroot "$root" apt-get clean' sh "$partial" "${packages[@]}"
  } >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "making the arm64 root failed; whole output in $log"
    return 1
  fi
  mv "$partial" "$root"
}
[ -d "$root" ] || make_root

# In a private user namespace, which maps the first 65536 ids onto the same
# ids outside (root may), so the tests that run children as another user run
# there too. Its first process waits until the map is written.
in_user_namespace() {
  local namespace status=0
  sync=$(mktemp -d)
  trap 'rm -rf "$sync"' EXIT
  chmod 755 "$sync"
  mkfifo -m 644 "$sync/mapped"
  unshare --user --mount --pid --net --kill-child -- \
    bash -c 'read -r _ <"$0" && shift && exec "$@"' "$sync/mapped" "$@" &
  namespace=$!
  until [ "$(readlink "/proc/$namespace/ns/user")" != "$(readlink /proc/self/ns/user)" ]; do
    kill -0 "$namespace" 2>/dev/null || break
    sleep 0.05
  done
  echo '0 0 65536' >"/proc/$namespace/uid_map"
  echo '0 0 65536' >"/proc/$namespace/gid_map"
  echo mapped >"$sync/mapped"
  wait "$namespace" || status=$?
  return "$status"
}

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
