#!/usr/bin/env bash
# The demo's windows as people see them, checked on private Xvfb screens of
# 1920 x 1080 and 1280 x 1024 without a window manager: inkflip's two windows
# lie within the screen, side by side where they fit and one above the other
# where they do not (overlapping as little as they can where not even that
# fits), and a picture taken at a frame, where the windows do not overlap,
# shows exactly that frame and its negative. Usage: scripts/check-demo-windows.sh [BUILD_FOLDER]
# (default build/release; it needs inkflip and the tools built there).
set -euo pipefail
cd "$(dirname "$0")/.."
export BALMOT_BIN=${1:-build/release}
# shellcheck source=scripts/lib/inkflip-windows.sh
source scripts/lib/inkflip-windows.sh

work=$(mktemp -d)
trap 'stop_private_xvfb; rm -rf "$work"' EXIT
make_street_sequence "$work" 60 Check_Inkflip.txt CheckSequence
# Shown for as long as placing and checking may take (the frames again, by
# links), then ended with its q key.
for k in $(seq 61 1000); do
  printf -v shown 'street_%04d.jpg' $(((k - 1) % 60 + 1))
  printf -v link 'street_%04d.jpg' "$k"
  ln -s "$shown" "$work/frames/$link"
done
write_params "$work/Check_Inkflip.txt" CheckSequence frames/ 1 1000

status=0
for screen in 1920x1080 1280x1024; do
  start_private_xvfb "$screen" || { echo "Xvfb could not be started" >&2; exit 1; }
  echo "screen $screen:"
  if start_inkflip "$work" Check_Inkflip.txt; then
    sleep 0.3
    check_window_placement "$FRAME_WINDOW" "$NEG_WINDOW" || status=1
  else
    status=1
  fi
  echo "  layout: $LAYOUT"
  [ -n "$FRAME_WINDOW" ] && xdotool windowfocus "$FRAME_WINDOW" key q
  wait "$INKFLIP_PID" || status=1
  grep -q "q was pressed" "$work/inkflip.err" || { echo "inkflip did not end on its q key" >&2; status=1; }
  if [[ $LAYOUT == *overlapping* ]]; then
    echo "  no picture on this screen: the windows overlap"
  elif picture_of_frame "$work" "$work/picture.png" 50 640x480; then
    echo "  the picture of frame 50 shows frame 50 and its negative exactly"
  else
    echo "  the picture of frame 50 does not show frame 50 and its negative" >&2
    status=1
  fi
  stop_private_xvfb
done
exit "$status"
