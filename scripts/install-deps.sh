#!/usr/bin/env bash
# Installs the Debian packages (Debian 12 or 13) that building, testing and the
# demo need, under the names the running release gives them: its default clang
# with that clang's own sanitizer runtime, whatever version that is, and its
# LLVM tools (llvm-symbolizer names the functions in sanitizer reports, which
# the leak suppressions match on).
# Does nothing when they are all present already; otherwise needs root (or sudo).
# --print: prints the names for this release, one a line, and installs nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkgconf clang
  libopencv-dev libgtest-dev googletest libbenchmark-dev
  xvfb xauth xdotool x11-apps x11-utils imagemagick ffmpeg
  clang-tidy cppcheck clang-format llvm
  dpkg-dev file locales groff-base man-db debhelper lintian gnupg gpgv acl attr
  doxygen e2fsprogs btrfs-progs dosfstools fusefat bindfs libcap2-bin
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
updated=false
apt_update() {
  $updated && return 0
  "${sudo_cmd[@]}" apt-get update -q
  updated=true
}

# The release's default clang is a package "clang" depending on "clang-N"; its
# runtime (the sanitizers' libraries) is libclang-rt-N-dev. The installed clang
# says which N; otherwise the package lists do, read fresh if they do not know.
clang_runtime() {
  local depends
  depends=$(dpkg-query -W -f='${Depends}' clang 2>/dev/null || true)
  if [ -z "$depends" ]; then
    depends=$(apt-cache depends clang 2>/dev/null || true)
    if ! grep -q 'clang-[0-9]' <<<"$depends"; then
      apt_update >&2
      depends=$(apt-cache depends clang)
    fi
  fi
  local major
  major=$(grep -oE '(^|[ ,:])clang-[0-9]+' <<<"$depends" | head -n 1 | grep -oE '[0-9]+$') || {
    echo "cannot tell which clang this release's clang package is" >&2
    return 1
  }
  echo "libclang-rt-$major-dev"
}

packages+=("$(clang_runtime)")
if [ "${1:-}" = --print ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt_update
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
