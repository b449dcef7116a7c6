#!/usr/bin/env bash
# Makes the release tarball balmot-VERSION.tar.xz (VERSION from CMakeLists.txt)
# with git archive, and beside it the Debian orig tarball balmot_VERSION.orig.tar.xz
# (the same file), in build/release/ or the folder given. The tarball holds
# the files git tracks or would track (ignored ones aside), as they are in the
# working tree; with --tag, those of the tag vVERSION instead. debian/ is left
# out: it is the Debian packaging's own part of the source package
# (scripts/package.sh adds it). Prints the tarball's path.
# With --sign KEY, also the tarball's detached, ASCII-armoured OpenPGP
# signature by that key (gpg --local-user KEY), balmot-VERSION.tar.xz.asc,
# and the orig tarball's, balmot_VERSION.orig.tar.xz.asc (the same file),
# which dpkg-source puts into the source package; nothing is left half-made
# when the signing fails.
# Usage: release-tarball.sh [--tag] [--sign KEY] [FOLDER]
set -euo pipefail
cd "$(dirname "$0")/.."

use_tag=false
key=
while [ $# -gt 0 ]; do
  case $1 in
    --tag) use_tag=true; shift ;;
    --sign)
      if [ $# -lt 2 ] || [ -z "$2" ]; then echo "--sign needs a key" >&2; exit 1; fi
      key=$2
      shift 2 ;;
    *) break ;;
  esac
done
out=$(mkdir -p "${1:-build/release}" && cd "${1:-build/release}" && pwd)
version=$(sed -nE 's/^project\(BALMOT VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }

tarball=$out/balmot-$version.tar.xz
orig=$out/balmot_$version.orig.tar.xz
# A signature from an earlier run would not be this tarball's.
rm -f "$tarball.asc" "$orig.asc"

# finish: the orig tarball beside the tarball, their signature where a key is
# given; prints the tarball's path.
finish() {
  ln -f "$tarball" "$orig"
  if [ -n "$key" ]; then
    rm -f "$tarball.asc.partial"
    if ! gpg --batch --yes --armor --local-user "$key" --detach-sign \
      --output "$tarball.asc.partial" "$tarball"; then
      rm -f "$tarball.asc.partial"
      echo "cannot sign $tarball with the key $key" >&2
      exit 1
    fi
    mv "$tarball.asc.partial" "$tarball.asc"
    ln -f "$tarball.asc" "$orig.asc"
  fi
  echo "$tarball"
}
if ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  # An unpacked tarball: all but the build folders.
  $use_tag && { echo "--tag needs a git checkout" >&2; exit 1; }
  tar --exclude=./build --exclude=./.git --exclude=./debian --sort=name --transform="s,^\.,balmot-$version," \
    -cf - . | xz -6 -T1 >"$tarball.partial"
  mv "$tarball.partial" "$tarball"
  finish
  exit 0
fi

if $use_tag; then
  tree=v$version
  git rev-parse -q --verify "refs/tags/$tree" >/dev/null || { echo "no tag $tree" >&2; exit 1; }
else
  # The working tree as a git tree object, through an index of its own: the
  # checkout's index stays as it is.
  index=$(mktemp)
  trap 'rm -f "$index"' EXIT
  rm -f "$index"
  GIT_INDEX_FILE=$index git add -A
  tree=$(GIT_INDEX_FILE=$index git write-tree)
  # A clean checkout is its commit, whose time the files then get.
  [ "$tree" != "$(git rev-parse 'HEAD^{tree}')" ] || tree=HEAD
fi

# From a commit (the tag, a clean checkout) the files get its time, so the same
# commit gives the same tarball; a changed working tree gets the time of the run.
git archive --format=tar --prefix="balmot-$version/" "$tree" -- . ':(exclude)debian' | xz -6 -T1 >"$tarball.partial"
mv "$tarball.partial" "$tarball"
finish
