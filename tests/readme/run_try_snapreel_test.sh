#!/usr/bin/env bash
# Runs the commands the programs page gives for trying snapreel without a
# camera, as a user would paste them, but against this build: the build line
# is left out (CTest has built snapreel_standin), build/default is this build
# folder, and everything else happens in a scratch folder. Checks that the
# shipped settings file makes the 40 frames it promises.
# Usage: run_try_snapreel_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source_dir=$1
binary_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/readme/marked_commands.sh
source "$(dirname "$0")/marked_commands.sh"
commands=$(marked_commands run_try_snapreel_test.sh "$source_dir/docs/programs.md" | grep -v '^cmake ')
[ -n "$commands" ] || { echo "docs/programs.md: no marked commands"; exit 1; }

mkdir -p "$work/build"
ln -s "$binary_dir" "$work/build/default"
ln -s "$source_dir/examples" "$work/examples"
(cd "$work" && bash -euo pipefail -c "$commands")

for i in $(seq 1 40); do
  frame=$work/build/try/captures/frame$(printf %04d "$i").jpg
  [ -s "$frame" ] || { echo "missing $frame"; exit 1; }
done
size=$(identify -format '%wx%h' "$work/build/try/captures/frame0040.jpg")
[ "$size" = 640x480 ] || { echo "frame 40 is $size, not 640x480"; exit 1; }
[ ! -e "$work/build/try/captures/frame0041.jpg" ] || { echo "more than 40 frames saved"; exit 1; }
echo "the stand-in camera's settings file saved frames 1 to 40 in build/try/captures"
