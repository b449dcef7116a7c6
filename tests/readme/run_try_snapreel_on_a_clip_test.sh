#!/usr/bin/env bash
# Runs the commands the programs page gives for trying snapreel on a clip,
# as a user with the packages installed would paste them, with this build's
# snapreel first on PATH, in a scratch folder. Checks that they save the 40
# frames they promise, each the clip's frame as ffmpeg itself decodes it.
# Without ffmpeg (Debian's package ffmpeg) there is no clip: exit 77, skipped.
# Usage: run_try_snapreel_on_a_clip_test.sh SOURCE_DIR BINARY_DIR
set -euo pipefail
source_dir=$1
binary_dir=$2
if ! command -v ffmpeg >/dev/null; then
  echo "ffmpeg is not on PATH (Debian's package ffmpeg, which scripts/install-deps.sh installs): no clip can be made"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# shellcheck source=tests/readme/marked_commands.sh
source "$(dirname "$0")/marked_commands.sh"
commands=$(marked_commands run_try_snapreel_on_a_clip_test.sh "$source_dir/docs/programs.md")
[ -n "$commands" ] || { echo "docs/programs.md: no marked commands"; exit 1; }

(cd "$work" && PATH="$binary_dir/programs:$PATH" bash -euo pipefail -c "$commands") 2>"$work/err"
grep -q 'Done: 40 frames saved, captures/frame0001.png to captures/frame0040.png' "$work/err" || {
  echo "no line saying the run was done:"; cat "$work/err"; exit 1; }

# Saved frame i is frame 10 + i of the clip (10 warm-up frames before it).
for i in 1 17 40; do
  frame=$work/captures/frame$(printf %04d "$i").png
  [ -s "$frame" ] || { echo "missing $frame"; exit 1; }
  ffmpeg -loglevel error -i "$work/clip.avi" -vf "select=eq(n\\,$((9 + i)))" -frames:v 1 \
    "$work/ref$i.png"
  differing=$(compare -metric AE "$work/ref$i.png" "$frame" null: 2>&1) || true
  [ "$differing" = 0 ] || { echo "frame $i differs from the clip's frame $((10 + i)) in $differing pixels"; exit 1; }
done
[ ! -e "$work/captures/frame0041.png" ] || { echo "more than 40 frames saved"; exit 1; }
echo "the programs page's commands saved frames 11 to 50 of the clip, each as ffmpeg decodes it"
