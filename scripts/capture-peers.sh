#!/usr/bin/env bash
# snapreel beside its peers on the capture benchmark's camera-like frames:
# snapreel built with the paced stand-in camera, a plain OpenCV loop of
# cv::imwrite per frame, and Debian's ffmpeg fed the same frames through a
# pipe (bench/CapturePeers.cpp makes the frames for the last two).
#
#   scripts/capture-peers.sh [OUT_DIR]            every case of the table
#   scripts/capture-peers.sh OUT_DIR CASE...      only these cases, each
#                                                 "TOOL WIDTH HEIGHT EXT FPS FRAMES CPUS"
#
# TOOL is snapreel, plain or ffmpeg; FPS 0 is a source that does not wait
# (each frame made when it is read); CPUS is a taskset list, or "all".
# BALMOT_PEER_RUNS (default 3) runs each case that many times, the tools
# interleaved. BALMOT_PEER_SNAPREEL names another build of
# snapreel_paced_standin to run as snapreel (an earlier one, to compare). The frames go to OUT_DIR (default build/peer-runs/DATE), on the
# disk the project is on; each run's folder is emptied before the next. One
# line per run goes to OUT_DIR/runs.txt and to standard output: the case, the
# frames dropped by the camera, the frames saved, the wall time, the frames
# saved a second, CPU milliseconds a frame where known, the megabytes written,
# and the load averages of `uptime` before it.
set -euo pipefail
cd "$(dirname "$0")/.."

out=$(realpath -m "${1:-build/peer-runs/$(date -u +%Y-%m-%d)}")
shift || true
runs=${BALMOT_PEER_RUNS:-3}
mkdir -p "$out"

cmake --preset release >/dev/null
cmake --build --preset release -j4 --target snapreel_paced_standin balmot_capture_peers >/dev/null
bench=$PWD/build/release/bench
snapreel=$(realpath "${BALMOT_PEER_SNAPREEL:-$bench/snapreel_paced_standin}")

cases=("$@")
if [[ ${#cases[@]} -eq 0 ]]; then
  for tool in snapreel ffmpeg plain; do
    for size in "1920 1080" "640 480"; do
      for ext in png jpg; do cases+=("$tool $size $ext 0 600 all"); done
    done
    for cpus in all 0,1; do
      cases+=("$tool 1920 1080 png 30 300 $cpus" "$tool 1920 1080 png 60 300 $cpus"
              "$tool 3840 2160 png 30 300 $cpus")
    done
  done
fi

{
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "processor: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores online"
  echo "kernel: $(uname -sr), $(sed -n 's/^PRETTY_NAME=//p' /etc/os-release | tr -d '"')"
  echo "ffmpeg: $(ffmpeg -version | head -1)"
  echo "snapreel: $snapreel"
  echo "frames on: $(df -T "$out" | awk 'NR == 2 { print $1 " (" $2 ")" }')"
} >"$out/machine.txt"

now() { date +%s.%N; }

# One run of one case: "dropped saved seconds cpu" on standard output.
run_snapreel() {
  local width=$1 height=$2 ext=$3 fps=$4 frames=$5 folder=$6
  mkdir -p "$folder/captures"
  cat >"$folder/Settings_Snapreel.txt" <<EOF
Camera
cameraIndex = 0
frameWidth = $width
frameHeight = $height
warmUpFrames = 0
Run
display = 0
waitMs = 1
save = 1
imagePath = captures/
imageBaseName = frame
imageFormat = $ext
firstFrame = 1
lastFrame = $frames
zeroPadding = 4
maxZeroPaddedIndex = 9999
EOF
  echo "$fps" >"$folder/paced-camera-0.txt"
  local start end
  start=$(now)
  (cd "$folder" && "${pin[@]}" "$snapreel" 2>snapreel.err) ||
    { echo "snapreel failed:" >&2; cat "$folder/snapreel.err" >&2; }
  end=$(now)
  grep -v '^ *$' "$folder/snapreel.err" | sed 's/^/    snapreel said: /' >&2 || true
  local dropped
  dropped=$(awk '$1 == "dropped" { print $2 }' "$folder/paced-camera-0.counts")
  echo "$dropped $(find "$folder/captures" -name "frame*.$ext" | wc -l) $(echo "$end - $start" | bc) -"
}

run_plain() {
  local width=$1 height=$2 ext=$3 fps=$4 frames=$5 folder=$6
  mkdir -p "$folder/captures"
  local start end said
  start=$(now)
  said=$("${pin[@]}" "$bench/balmot_capture_peers" plain "$width" "$height" "$ext" "$fps" "$frames" \
           "$folder/captures" 2>&1 >/dev/null)
  end=$(now)
  local words
  read -r -a words <<<"$said"  # taken N dropped N seconds S cpu C
  echo "${words[3]} $(find "$folder/captures" -name "frame*.$ext" | wc -l) $(echo "$end - $start" | bc) ${words[7]}"
}

run_ffmpeg() {
  local width=$1 height=$2 ext=$3 fps=$4 frames=$5 folder=$6
  mkdir -p "$folder/captures"
  local rate=$fps start end
  [[ $fps == 0 ]] && rate=30
  start=$(now)
  "${pin[@]}" "$bench/balmot_capture_peers" feed "$width" "$height" "$fps" "$frames" \
    2>"$folder/feed.err" |
    "${pin[@]}" ffmpeg -nostdin -loglevel error -f rawvideo -pix_fmt bgr24 \
      -s "${width}x$height" -r "$rate" -i - -y "$folder/captures/frame%04d.$ext" ||
    echo "ffmpeg failed" >&2
  end=$(now)
  local words
  read -r -a words <"$folder/feed.err"
  echo "${words[3]} $(find "$folder/captures" -name "frame*.$ext" | wc -l) $(echo "$end - $start" | bc) -"
}

for ((run = 1; run <= runs; ++run)); do
  for c in "${cases[@]}"; do
    read -r tool width height ext fps frames cpus <<<"$c"
    pin=()
    [[ $cpus != all ]] && pin=(taskset -c "$cpus")
    folder=$out/work
    rm -rf "$folder"
    mkdir -p "$folder"
    load=$(uptime | sed 's/.*load average: //')
    read -r dropped saved seconds cpu < <("run_$tool" "$width" "$height" "$ext" "$fps" "$frames" "$folder")
    perSecond=$(echo "scale=1; $saved / $seconds" | bc)
    cpuPerFrame=-
    [[ $cpu != - ]] && cpuPerFrame=$(echo "scale=2; 1000 * $cpu / $frames" | bc)
    written=$(du -sm "$folder/captures" | cut -f1)
    line="$tool ${width}x$height $ext fps=$fps frames=$frames cpus=$cpus: dropped $dropped saved $saved in ${seconds}s = $perSecond/s cpu/frame ${cpuPerFrame}ms ${written}MB load $load"
    echo "$line" | tee -a "$out/runs.txt"
    rm -rf "$folder"
  done
done

# The table of docs/benchmarks.md: one row a case, each tool's runs in turn
# ("a / b / c"): frames saved a second for a source that does not wait; for
# a paced camera, the frames it dropped while the frames asked for were taken.
python3 - "$out/runs.txt" >"$out/table.md" <<'PY'
import re, sys
runs = {}
for line in open(sys.argv[1]):
    m = re.match(r"(\S+) (\S+) (\S+) fps=(\S+) frames=(\S+) cpus=(\S+): dropped (\S+) saved (\S+)"
                 r" in \S+ = (\S+)/s", line)
    if not m:
        continue
    tool, size, ext, fps, frames, cpus, dropped, saved, rate = m.groups()
    case = (size, ext, fps, frames, cpus)
    value = rate if fps == "0" else dropped
    runs.setdefault(case, {}).setdefault(tool, []).append(value)
tools = ["snapreel", "ffmpeg", "plain"]
print("| case | snapreel | ffmpeg image2 | plain loop |")
print("|---|---|---|---|")
for (size, ext, fps, frames, cpus), by in runs.items():
    cores = "15 cores" if cpus == "all" else f"cores {cpus}"
    what = (f"frames/s, {size} {ext.upper()}, {frames} frames unpaced, {cores}" if fps == "0"
            else f"dropped while {frames} were taken, {size} {ext.upper()} at {fps} fps, {cores}")
    print(f"| {what} | " + " | ".join(" / ".join(by.get(t, ["–"])) for t in tools) + " |")
PY
echo "table: $out/table.md" >&2
