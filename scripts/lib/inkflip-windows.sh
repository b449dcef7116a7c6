# shellcheck shell=bash
# Shell functions for running inkflip in real windows and taking a picture of
# them; sourced by scripts/demo.sh, scripts/make-readme-pictures.sh and
# scripts/check-demo-windows.sh. Needs Xvfb, xdotool, xwd (x11-apps) and
# ImageMagick's convert. The programs and tools are taken from the build
# folder BALMOT_BIN (default build/release).

BALMOT_BIN=${BALMOT_BIN:-build/release}

# Makes the street sequence, $2 frames of 640 x 480 named street_0001.jpg ...,
# in folder $1/frames, and inkflip's parameter file $1/$3 (title $4) for all of
# them. Paths in a parameter file are taken from the working directory inkflip
# runs in ($1), not from the folder of the file.
make_street_sequence() {
  local folder=$1 frames=$2 params=$3 title=$4
  mkdir -p "$folder/frames"
  "$BALMOT_BIN/tools/make_sample_sequence" "$folder/frames" street_ "$frames" 640 480 jpg
  write_params "$folder/$params" "$title" frames/ 1 "$frames"
}

# Writes inkflip's parameter file $1 (title $2) for the street_NNNN.jpg frames
# $4 to $5 in folder $3.
write_params() {
  cat >"$1" <<PARAMS
$2
imagePath = $3
imageBaseName = street_
imageFormat = jpg
firstFrame = $4
lastFrame = $5
zeroPaddingSize = 4
maxZeroPaddedIndex = 9999
notes = none
PARAMS
}

# Starts an X server of our own with a screen of $1 (WIDTHxHEIGHT, default
# 3100x560) and points DISPLAY at it. Xvfb picks a free display number itself
# and writes it once it accepts clients (-displayfd), so no search for a free
# number can race with another. -noreset: by default the server resets when
# its last client leaves, and refuses a client that connects meanwhile (the
# next program, on a busy machine). Returns non-zero when it could not start.
start_private_xvfb() {
  local screen=${1:-3100x560} number_file
  number_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$number_file" \
    >/dev/null 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do
    if [ -s "$number_file" ]; then
      export DISPLAY=":$(head -n 1 "$number_file")"
      rm -f "$number_file"
      return 0
    fi
    kill -0 "$XVFB_PID" 2>/dev/null || break
    sleep 0.1
  done
  rm -f "$number_file"
  kill "$XVFB_PID" 2>/dev/null || true
  XVFB_PID=
  return 1
}

stop_private_xvfb() {
  [ -n "${XVFB_PID:-}" ] && kill "$XVFB_PID" 2>/dev/null && wait "$XVFB_PID" 2>/dev/null
  XVFB_PID=
  return 0
}

# Whether the inkflip of INKFLIP_PID (when set) still runs: a process that
# has ended is a zombie until it is waited for, so kill -0 cannot tell.
inkflip_running() {
  [ -z "${INKFLIP_PID:-}" ] && return 0
  local stat
  stat=$(cat "/proc/$INKFLIP_PID/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# The id of the visible window titled $1, waiting up to 20 s while inkflip
# runs; empty if none.
find_window() {
  local id
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    inkflip_running || { echo "inkflip ended before its window $1 appeared" >&2; return 1; }
    sleep 0.1
  done
  return 1
}

# Waits up to 30 s for window $1 to be big enough for a $2 x $3 frame: a
# window is mapped before its first frame is shown, and only then has its size.
wait_for_a_frame() {
  local w h _x _y
  for _ in $(seq 300); do
    read -r w h _x _y < <(window_geometry "$1")
    [ "${w:-0}" -ge "$2" ] && [ "${h:-0}" -ge "$3" ] && return 0
    sleep 0.1
  done
  echo "window $1 never showed a $2 x $3 frame" >&2
  return 1
}

# Width, height, x and y of window $1, on one line.
window_geometry() {
  local WIDTH HEIGHT X Y
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$WIDTH $HEIGHT $X $Y"
}

# Gives window $1 the size $2 x $3 at $4,$5 and window $6 the size $7 x $8 at
# $9,${10}, and waits up to 5 s for the server to report both so.
place_pair() {
  xdotool windowsize "$1" "$2" "$3" windowmove "$1" "$4" "$5" \
    windowsize "$6" "$7" "$8" windowmove "$6" "$9" "${10}"
  for _ in $(seq 50); do
    [ "$(window_geometry "$1")" = "$2 $3 $4 $5" ] &&
      [ "$(window_geometry "$6")" = "$7 $8 $9 ${10}" ] && return 0
    sleep 0.1
  done
  echo "the windows did not take their places" >&2
  return 1
}

# Places inkflip's windows $1 and $2 by their real size on the real screen:
# side by side where they fit, else one above the other, never past the
# screen's edge. OpenCV's windows are wider than the frame for their tool bar,
# which folds up when a window is made narrower: they are narrowed, down to
# the frame's width $3 and their margins, before side by side is given up.
# Where not even one above the other fits, the second overlaps the first as
# little as it can. Prints the layout chosen.
place_windows() {
  local first=$1 second=$2 frame_width=$3 gap=10
  local screen_w screen_h w h _x _y
  read -r screen_w screen_h < <(xdotool getdisplaygeometry)
  read -r w h _x _y < <(window_geometry "$first")
  local narrowest=$((frame_width + 20))
  local side_w=$(((screen_w - gap) / 2))
  [ "$side_w" -lt "$narrowest" ] && side_w=$narrowest
  [ "$side_w" -gt "$w" ] && side_w=$w
  if [ $((2 * side_w + gap)) -le "$screen_w" ] && [ "$h" -le "$screen_h" ]; then
    place_pair "$first" "$side_w" "$h" 0 0 "$second" "$side_w" "$h" $((side_w + gap)) 0
    echo "side by side"
    return
  fi
  local stacked_w=$w
  [ "$stacked_w" -gt "$screen_w" ] && stacked_w=$screen_w
  [ "$stacked_w" -lt "$narrowest" ] && stacked_w=$narrowest
  local second_y=$((h + gap))
  [ $((second_y + h)) -gt "$screen_h" ] && second_y=$((screen_h - h))
  [ "$second_y" -lt 0 ] && second_y=0
  place_pair "$first" "$stacked_w" "$h" 0 0 "$second" "$stacked_w" "$h" 0 "$second_y"
  if [ "$second_y" -lt "$h" ]; then
    # Overlapping: the frame's window on top hides the negative's tool bar
    # and fewer of its rows than the other way round would hide of the frame.
    xdotool windowraise "$first"
    echo "one above the other, overlapping by $((h - second_y)) rows"
  else
    echo "one above the other"
  fi
}

# Checks that windows $1 and $2 lie within the screen and, side by side or
# one above the other with room, do not overlap. Says what it found.
check_window_placement() {
  local screen_w screen_h status=0 id w h x y
  read -r screen_w screen_h < <(xdotool getdisplaygeometry)
  local boxes=()
  for id in "$1" "$2"; do
    read -r w h x y < <(window_geometry "$id")
    if [ "$x" -lt 0 ] || [ "$y" -lt 0 ] || [ $((x + w)) -gt "$screen_w" ] ||
      [ $((y + h)) -gt "$screen_h" ]; then
      echo "window $id (${w}x$h at $x,$y) goes past the ${screen_w}x$screen_h screen" >&2
      status=1
    fi
    boxes+=("$w $h $x $y")
  done
  local w1 h1 x1 y1 w2 h2 x2 y2
  read -r w1 h1 x1 y1 <<<"${boxes[0]}"
  read -r w2 h2 x2 y2 <<<"${boxes[1]}"
  if [ "$x2" -lt $((x1 + w1)) ] && [ "$x1" -lt $((x2 + w2)) ] &&
    [ "$y2" -lt $((y1 + h1)) ] && [ "$y1" -lt $((y2 + h2)) ]; then
    if [ $((h1 + h2 + 10)) -le "$screen_h" ] || [ $((w1 + w2 + 10)) -le "$screen_w" ]; then
      echo "the windows overlap on a ${screen_w}x$screen_h screen that has room for both" >&2
      status=1
    else
      echo "  the ${screen_w}x$screen_h screen is too small for both windows: they overlap by $((y1 + h1 - y2)) rows, the frame's window on top"
    fi
  fi
  echo "  frameData ${w1}x$h1 at $x1,$y1; negImg ${w2}x$h2 at $x2,$y2 on a ${screen_w}x$screen_h screen"
  return "$status"
}

# The frame shown in window $1, read from the window's own contents, as PNG
# file $2; $3 is the frame's size (640x480). The window's tool bar, margins and
# status bar are cut off by the project's crop_shown_frame.
capture_window() {
  xwd -silent -id "$1" | convert xwd:- "png:$2.window.png" &&
    "$BALMOT_BIN/tools/crop_shown_frame" "$2.window.png" "${3%x*}" "${3#*x}" "$2"
  local status=$?
  rm -f "$2.window.png"
  return "$status"
}

# Starts inkflip on parameter file $2 in folder $1, its standard input from
# file or FIFO $3 (default /dev/null), its output in $1/inkflip.log, and
# places its windows. Sets INKFLIP_PID, FRAME_WINDOW, NEG_WINDOW and LAYOUT.
start_inkflip() {
  local folder=$1 params=$2 input
  input=$(realpath "${3:-/dev/null}")
  local inkflip
  inkflip=$(realpath "$BALMOT_BIN/programs/inkflip")
  # inkflip flushes its output before it waits for a character, which is all
  # that is read from the log while it runs. (No stdbuf: its preloaded library
  # would stop a sanitizer build before it starts.)
  (cd "$folder" && exec "$inkflip" "$params" <"$input" >inkflip.log 2>inkflip.err) &
  INKFLIP_PID=$!
  FRAME_WINDOW= NEG_WINDOW= LAYOUT=
  if FRAME_WINDOW=$(find_window frameData) && NEG_WINDOW=$(find_window negImg) &&
    wait_for_a_frame "$FRAME_WINDOW" 640 480 && wait_for_a_frame "$NEG_WINDOW" 640 480; then
    LAYOUT=$(place_windows "$FRAME_WINDOW" "$NEG_WINDOW" 640)
  else
    echo "inkflip's windows did not appear" >&2
    # Ended here, so that a caller's wait for it does not last as long as its
    # frames would.
    kill "$INKFLIP_PID" 2>/dev/null || true
    return 1
  fi
}

# Runs inkflip on parameter file $2 in folder $1 with its windows placed on
# the screen. Returns inkflip's exit status.
run_inkflip_placed() {
  start_inkflip "$1" "$2" || { wait "$INKFLIP_PID"; return 1; }
  wait "$INKFLIP_PID"
}

# Takes the picture $2 (PNG) of inkflip's two windows showing frame $3 of the
# street sequence in folder $1/frames, and its negative; $4 is the frame size
# (640x480). inkflip is held at that frame by a means that cannot race: it is
# shown frame $3 for a second (many repaints), then handed a frame of another
# size, after which it waits for a character on its input with the windows
# still showing frame $3. Both halves are compared with the frame file and its
# negative; the picture is made only when they match exactly.
picture_of_frame() {
  local folder=$1 picture=$2 at=$3 size=$4
  local hold=$folder/hold first=$((at - 40)) name k
  rm -rf "$hold"
  mkdir -p "$hold"
  name=$(printf 'street_%04d.jpg' "$at")
  for k in $(seq "$first" "$at"); do
    ln -s "../frames/$name" "$hold/$(printf 'street_%04d.jpg' "$k")"
  done
  convert -size 8x8 xc:black "$hold/$(printf 'street_%04d.jpg' $((at + 1)))"
  write_params "$hold/Hold_Inkflip.txt" HoldAtFrame ./ "$first" $((at + 1))
  mkfifo "$hold/input"
  # The FIFO is held open for writing here, so that inkflip's read waits.
  exec {keeper}<>"$hold/input"
  local status=0
  # It runs in the hold folder, so that its log does not replace the folder's.
  if start_inkflip "$hold" Hold_Inkflip.txt "$hold/input"; then
    # No pipe into grep -q: under pipefail the writer's SIGPIPE would count.
    status=1
    for _ in $(seq 300); do
      grep -q "Error Code = 5" "$hold/inkflip.log" 2>/dev/null && { status=0; break; }
      sleep 0.1
    done
    # The windows may still be painting (slow under emulation): every frame
    # held is frame $at, so a picture is taken until it shows that, for up to 10 s.
    local shown=1
    if [ "$status" -eq 0 ]; then
      for _ in $(seq 50); do
        sleep 0.2
        if capture_window "$FRAME_WINDOW" "$hold/frame-window.png" "$size" 2>"$hold/check.err" &&
          capture_window "$NEG_WINDOW" "$hold/neg-window.png" "$size" 2>"$hold/check.err" &&
          "$BALMOT_BIN/tools/check_shown_frames" "$folder/frames/$name" "$hold/frame-window.png" \
            "$hold/neg-window.png" 2>"$hold/check.err"; then
          shown=0
          break
        fi
      done
      [ "$shown" -eq 0 ] || cat "$hold/check.err" >&2
    fi
    if [ "$status" -eq 0 ] && [ "$shown" -eq 0 ]; then
      convert "$hold/frame-window.png" -size "10x${size#*x}" xc:white \
        "$hold/neg-window.png" +append "$picture" || status=1
    else
      status=1
    fi
  else
    status=1
  fi
  echo >&"$keeper"
  exec {keeper}>&-
  wait "$INKFLIP_PID" || true
  rm -rf "$hold"
  return "$status"
}
