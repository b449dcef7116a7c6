#!/usr/bin/env bash
# Makes the README's pictures again, from real windows and the library's own
# output: docs/inkflip.png (inkflip's two windows showing frame 120 of the
# demo sequence and its negative, read from the windows themselves on a
# private Xvfb and checked against the frame file) and docs/pyramid.png (the
# four levels setIplImagePyramidData makes of that frame, side by side). Both
# are stored at half size. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source=scripts/lib/inkflip-windows.sh
source scripts/lib/inkflip-windows.sh

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" \
  --target inkflip make_sample_sequence crop_shown_frame check_shown_frames make_pyramid_picture \
  >/dev/null

work=build/readme-pictures
rm -rf "$work"
mkdir -p docs
make_street_sequence "$work" 240 Pictures_Inkflip.txt ReadmePictures

start_private_xvfb || { echo "Xvfb could not be started" >&2; exit 1; }
trap stop_private_xvfb EXIT
picture_of_frame "$work" "$PWD/$work/inkflip.png" 120 640x480
stop_private_xvfb

# Half size keeps the files small; the pyramid's levels keep their proportions.
convert "$work/inkflip.png" -resize 50% -strip docs/inkflip.png
build/release/tools/make_pyramid_picture "$work/frames/street_0120.jpg" 4 "$work/pyramid.png"
convert "$work/pyramid.png" -resize 50% -strip docs/pyramid.png
ls -l docs/inkflip.png docs/pyramid.png
