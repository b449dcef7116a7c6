# Debian roots of their own for whole test runs (scripts/test-arm64.sh,
# scripts/test-debian13.sh): made once with debootstrap and kept, then entered
# through private namespaces (scripts/lib/root-namespace.sh), so that the host
# is never touched. Run as root.
# shellcheck shell=bash

debian_mirror=http://deb.debian.org/debian

# as_root VARIABLE COMMAND...: unless this is root already, runs COMMAND (the
# calling script again) through sudo, keeping VARIABLE (its cache folder) and
# the runner's leave for the suite to change kernel settings.
as_root() {
  local keep=$1
  shift
  [ "$(id -u)" -eq 0 ] && return 0
  exec sudo --preserve-env="$keep,BALMOT_TESTS_MAY_CHANGE_SYSCTLS" "$@"
}

# passed_through: the NAME=VALUE words of the runner's environment that a run
# in a root keeps (root-namespace.sh starts from an empty one): the leave for
# the suite to change kernel settings, when given.
passed_through() {
  if [ -n "${BALMOT_TESTS_MAY_CHANGE_SYSCTLS+set}" ]; then
    echo "BALMOT_TESTS_MAY_CHANGE_SYSCTLS=$BALMOT_TESTS_MAY_CHANGE_SYSCTLS"
  fi
}

# root_path CACHE WHAT...: where in CACHE the root made from WHAT (the package
# list, say) is kept; another WHAT, or another mirror, is another root.
root_path() {
  local cache=$1
  shift
  echo "$cache/root-$(printf '%s\n' "$debian_mirror" "$@" | sha256sum | cut -c1-12)"
}

need_debootstrap() {
  command -v debootstrap >/dev/null && return 0
  echo "Installing: debootstrap"
  { apt-get update -q && DEBIAN_FRONTEND=noninteractive \
    apt-get install -y -q --no-install-recommends debootstrap; } >/dev/null
}

# prepare_root ROOT SUITE FOREIGN_ARCH INSTALLER PACKAGES...: makes ROOT
# unless it is there (make_root), and marks it in use for as long as the
# calling script runs, so that no other run's make_root removes it meanwhile.
# Runs that share the cache folder make their roots one at a time.
prepare_root() {
  local root=$1 cache make_lock
  cache=$(dirname "$root")
  mkdir -p "$cache"
  exec {make_lock}>"$cache/make.lock"
  flock -x "$make_lock"
  [ -d "$root" ] || make_root "$@" || { exec {make_lock}>&-; return 1; }
  exec {root_in_use}>"$root.lock"
  flock -s "$root_in_use"
  exec {make_lock}>&-
}

# remove_unused_roots CACHE KEEP: removes the roots in CACHE but KEEP that no
# run is using (an older package list's, an interrupted attempt).
remove_unused_roots() {
  local old lock
  for old in "$1"/root-*; do
    case $old in "$2" | *.lock) continue ;; esac
    [ -e "$old" ] || continue
    exec {lock}>"${old%.partial}.lock"
    if flock -n -x "$lock"; then
      rm -rf "$old"
      rm -f "${old%.partial}.lock"
    fi
    exec {lock}>&-
  done
}

# make_root ROOT SUITE FOREIGN_ARCH INSTALLER PACKAGES...: a minbase root of
# SUITE at ROOT, with FOREIGN_ARCH added to dpkg (none when empty) and
# PACKAGES installed; then INSTALLER (a script of this tree; none when empty)
# is run in it, copied in, to install the rest under the release's own names.
# The other roots in ROOT's folder that no run uses go; a failed attempt
# leaves nothing at ROOT. Output in make-root.log beside it.
make_root() {
  local root=$1 suite=$2 foreign_arch=$3 installer=$4
  shift 4
  local cache partial=$root.partial
  cache=$(dirname "$root")
  local log=$cache/make-root.log
  echo "-- making the $suite root in $root (once; whole output in $log)"
  need_debootstrap
  remove_unused_roots "$cache" "$root"
  rm -rf "$partial"
  mkdir -p "$cache"
  if ! {
    debootstrap --variant=minbase "$suite" "$partial" "$debian_mirror" &&
      cp /etc/resolv.conf "$partial/etc/resolv.conf" &&
      printf 'deb %s %s main\ndeb %s %s-updates main\ndeb %s-security %s-security main\n' \
        "$debian_mirror" "$suite" "$debian_mirror" "$suite" "$debian_mirror" "$suite" \
        >"$partial/etc/apt/sources.list" &&
      { [ -z "$installer" ] || cp "$installer" "$partial/tmp/installer"; } &&
      # A mount namespace of its own: /proc and /dev go with it.
      unshare --mount --fork -- sh -ec '
        root=$1 foreign_arch=$2
        shift 2
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        [ -z "$foreign_arch" ] || chroot "$root" dpkg --add-architecture "$foreign_arch"
        chroot "$root" apt-get update -q
        DEBIAN_FRONTEND=noninteractive chroot "$root" apt-get install -y -q \
          --no-install-recommends "$@"
        if [ -e "$root/tmp/installer" ]; then
          chroot "$root" bash /tmp/installer
          rm "$root/tmp/installer"
        fi
        chroot "$root" apt-get clean' sh "$partial" "$foreign_arch" "$@"
  } >"$log" 2>&1; then
    tail -n 30 "$log"
    echo "making the $suite root failed; whole output in $log"
    return 1
  fi
  mv "$partial" "$root"
}

# in_user_namespace COMMAND...: runs COMMAND as the first process of private
# user, mount, PID and network namespaces. The user namespace maps the first
# 65536 ids onto the same ids outside (root may), so the tests that run
# children as another user run there too. Its first process waits until the
# map is written.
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
