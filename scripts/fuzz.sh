#!/usr/bin/env bash
# Runs each libFuzzer target of the image text file readers for a fixed time
# (seconds per target, default 30) from the seed corpus, and prints one line
# per target; on a failure, the fuzzer's report. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
targets=(image_text_reader_fuzzer image_text_reader_differential_fuzzer)
scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}" -j "$(nproc)" >/dev/null

for target in "${targets[@]}"; do
  # The fuzzer adds what it finds to its first corpus folder: work on a copy.
  corpus=build/fuzz/corpus-$target
  log=build/fuzz/$target.log
  mkdir -p "$corpus"
  cp fuzz/seeds/* tests/fixtures/imagetext/* "$corpus"/
  if ! "build/fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=4096 \
      -print_final_stats=1 -artifact_prefix=build/fuzz/ "$corpus" >"$log" 2>&1; then
    tail -n 40 "$log"
    echo "$target: FAILED (whole report in $log)"
    exit 1
  fi
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$log")
  echo "$target: ${runs:-no run count}, no failure ($(ls "$corpus" | wc -l) inputs in the corpus)"
done
