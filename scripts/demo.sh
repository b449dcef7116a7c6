#!/usr/bin/env bash
# The main job: makes a sample sequence (a street scene, 240 frames of
# 640 x 480) and shows the negatives of its frames with inkflip, in two
# windows placed by their real size on the screen (side by side where they
# fit, else one above the other). With a display, on that display. Without
# one, on a private virtual display (Xvfb), and then a picture of both
# windows at frame 120 is taken and checked against that frame and its
# negative. Only where no X server can run at all does inkflip run off
# screen, and then nothing is shown. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/inkflip-windows.sh
source scripts/lib/inkflip-windows.sh

scripts/install-deps.sh

cmake --preset release >/dev/null
# The whole preset, so that `cmake --install build/release` works after the demo.
cmake --build --preset release -j "$(nproc)" >/dev/null

demo=build/demo
frames=240
rm -rf "$demo"
make_street_sequence "$demo" "$frames" Demo_Inkflip.txt DemoSequence

where() {
  echo "  sequence:       $demo/frames/street_0001.jpg ... street_$(printf %04d "$frames").jpg"
  echo "  parameter file: $demo/Demo_Inkflip.txt (run in $demo)"
}

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Showing $frames frames and their negatives in windows on $DISPLAY"
  echo "(Escape or q in either window ends the run)"
  run_inkflip_placed "$demo" Demo_Inkflip.txt
  echo "Demo done ($LAYOUT)."
  where
elif start_private_xvfb; then
  trap stop_private_xvfb EXIT
  echo "No display: inkflip shows its windows on a virtual display ($DISPLAY)"
  run_inkflip_placed "$demo" Demo_Inkflip.txt
  at=$((frames / 2))
  if ! picture_of_frame "$demo" "$PWD/$demo/inkflip-demo.png" "$at" 640x480; then
    echo "The picture of both windows at frame $at could not be made" >&2
    exit 1
  fi
  stop_private_xvfb
  echo "Demo done: $frames frames shown with their negatives; a picture of both windows"
  echo "showing frame $at and its negative (checked against the frame file) is in"
  echo "$demo/inkflip-demo.png"
  where
else
  echo "No display, and no virtual display could be started: inkflip runs off screen"
  (cd "$demo" && QT_QPA_PLATFORM=offscreen ../release/programs/inkflip Demo_Inkflip.txt \
    >inkflip.log)
  echo "Demo done: $frames frames and their negatives computed; nothing was shown."
  where
fi
echo "  inkflip's console output: $demo/inkflip.log"
