# shellcheck shell=bash
# Shell functions for running inkflip in real windows and taking a picture of
# them; sourced by scripts/demo.sh and scripts/make-readme-pictures.sh.
# Needs Xvfb, xdotool, xwd (x11-apps) and ImageMagick's convert.

# Makes the street sequence, $2 frames of 640 x 480 named street_0001.jpg ...,
# in folder $1/frames, and inkflip's parameter file $1/$3 (title $4) for all of
# them. Paths in a parameter file are taken from the working directory inkflip
# runs in ($1), not from the folder of the file.
make_street_sequence() {
  local folder=$1 frames=$2 params=$3 title=$4
  mkdir -p "$folder/frames"
  build/release/tools/make_sample_sequence "$folder/frames" street_ "$frames" 640 480 jpg
  cat >"$folder/$params" <<PARAMS
$title
imagePath = frames/
imageBaseName = street_
imageFormat = jpg
firstFrame = 1
lastFrame = $frames
zeroPaddingSize = 4
maxZeroPaddedIndex = 9999
notes = none
PARAMS
}

# Starts an X server of our own on the first free display from :90 and points
# DISPLAY at it. Returns non-zero when none could be started.
start_private_xvfb() {
  local number
  for number in $(seq 90 130); do
    [ -e "/tmp/.X11-unix/X$number" ] || [ -e "/tmp/.X$number-lock" ] && continue
    Xvfb ":$number" -screen 0 3100x560x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    for _ in $(seq 50); do
      [ -e "/tmp/.X11-unix/X$number" ] && { export DISPLAY=":$number"; return 0; }
      kill -0 "$XVFB_PID" 2>/dev/null || break
      sleep 0.1
    done
    kill "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  done
  return 1
}

stop_private_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
  return 0
}

# The id of the visible window titled $1, waiting up to 10 s; empty if none.
find_window() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# The frame shown in window $1, read from the window's own contents, as PNG
# file $2; $3 is the frame's size (640x480). The window's tool bar, margins and
# status bar are cut off by the project's crop_shown_frame.
capture_window() {
  xwd -silent -id "$1" | convert xwd:- "png:$2.window.png" &&
    build/release/tools/crop_shown_frame "$2.window.png" "${3%x*}" "${3#*x}" "$2"
  local status=$?
  rm -f "$2.window.png"
  return "$status"
}

# Runs inkflip on parameter file $2 in folder $1 with its two windows side by
# side. With $3 (a PNG path), $4 (a frame index) and $5 (the frames' size,
# 640x480): while inkflip shows frame $4 it is paused, the frame and the
# negative are read from the two windows and joined into $3, and it goes on.
# inkflip's standard output goes to $1/inkflip.log. Returns inkflip's exit
# status (or 1 when the picture could not be made).
run_inkflip_side_by_side() {
  local folder=$1 params=$2 picture=${3:-} at_frame=${4:-} size=${5:-}
  local inkflip=$PWD/build/release/programs/inkflip
  # Line-buffered, so that the log tells which frame is being shown.
  (cd "$folder" && exec stdbuf -oL "$inkflip" "$params" >inkflip.log 2>inkflip.err) &
  local pid=$! frame_window neg_window status=0
  if frame_window=$(find_window frameData) && neg_window=$(find_window negImg); then
    # Without a window manager both would open at the same place. OpenCV's
    # windows are wider than the frame (their tool bar needs the room).
    local width
    width=$(xdotool getwindowgeometry --shell "$frame_window" | sed -n 's/^WIDTH=//p')
    xdotool windowmove "$frame_window" 0 0 windowmove "$neg_window" $((${width:-660} + 10)) 0 ||
      true
  else
    echo "inkflip's windows did not appear" >&2
  fi
  if [ -n "$picture" ]; then
    # inkflip announces the next frame before it loads it: from that line on,
    # until the next frame is shown, the windows hold frame $at_frame. tail
    # follows the log as it grows, so the pause comes within that time.
    timeout 30 tail -n +1 -s 0.005 -F "$folder/inkflip.log" 2>/dev/null |
      grep -q -m 1 "Processing Frame $((at_frame + 1)) " || true
    if kill -STOP "$pid" 2>/dev/null; then
      sleep 0.3
      if capture_window "$frame_window" "$folder/frame-window.png" "$size" &&
        capture_window "$neg_window" "$folder/neg-window.png" "$size"; then
        convert "$folder/frame-window.png" -size "10x${size#*x}" xc:white \
          "$folder/neg-window.png" +append "$picture" || status=1
      else
        status=1
      fi
      rm -f "$folder/frame-window.png" "$folder/neg-window.png"
      kill -CONT "$pid"
    else
      status=1
    fi
  fi
  wait "$pid" || status=$?
  return "$status"
}
