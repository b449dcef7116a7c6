#!/usr/bin/env bash
# The main job: makes a sample sequence of moving colour frames and shows
# their negatives with inkflip, in real windows when a display is there, off
# screen otherwise. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

cmake --preset release >/dev/null
cmake --build --preset release --target inkflip make_sample_sequence -j "$(nproc)"

demo=build/demo
rm -rf "$demo"
mkdir -p "$demo/frames"
build/release/tools/make_sample_sequence "$demo/frames" walk_ 48 320 240

cat > "$demo/Demo_Inkflip.txt" <<'PARAMS'
DemoSequence
imagePath = frames/
imageBaseName = walk_
imageFormat = png
firstFrame = 1
lastFrame = 48
zeroPaddingSize = 4
maxZeroPaddedIndex = 9999
notes = none
PARAMS

cd "$demo"
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Showing the negatives in windows on $DISPLAY"
  ../release/programs/inkflip Demo_Inkflip.txt
else
  echo "No display: inkflip runs off screen"
  QT_QPA_PLATFORM=offscreen ../release/programs/inkflip Demo_Inkflip.txt
fi
echo
echo "Demo done: 48 frames shown with their negatives."
