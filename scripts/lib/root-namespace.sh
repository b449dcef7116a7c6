#!/usr/bin/env bash
# Run as the first process of the private namespaces that scripts/lib/debian-root.sh
# makes: mounts what a root needs (all of it belonging to these namespaces, so it
# goes with them) and runs COMMAND in it at /src, with a clean environment.
# Usage: root-namespace.sh ROOT SOURCE_DIR BUILD_DIR [NAME=VALUE...] -- COMMAND...
# BUILD_DIR (when not empty) is mounted over /src/build, so that the root's
# builds keep apart from the host's; NAME=VALUE go into COMMAND's environment.
set -euo pipefail
root=$1
source_dir=$2
build_dir=$3
shift 3
environment=()
while [ "$1" != -- ]; do
  environment+=("$1")
  shift
done
shift

mountpoint -q "$root/proc" || mount -t proc proc "$root/proc"
# A network namespace of its own: only loopback, which the tests use.
chroot "$root" /usr/sbin/ip link set lo up
mount --rbind /dev "$root/dev"
mount --rbind /sys "$root/sys"
mount -t tmpfs -o mode=1777 tmpfs "$root/tmp"
mkdir -p "$root/src"
mount --bind "$source_dir" "$root/src"
if [ -n "$build_dir" ]; then
  mkdir -p "$build_dir" "$source_dir/build"
  mount --bind "$build_dir" "$root/src/build"
fi

exec chroot "$root" /usr/bin/env -i HOME=/root LANG=C.UTF-8 \
  PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  "${environment[@]}" bash -c 'cd /src && exec "$@"' bash "$@"
