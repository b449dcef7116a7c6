#!/usr/bin/env bash
# Runs each libFuzzer target of the image text file readers for a fixed time
# (seconds per target, default 30) from the seed corpus, side by side, and
# prints one line per run; on a failure, the fuzzer's report. The
# differential target runs a second time under a comma-decimal locale
# (de_DE.UTF-8, made with localedef into the build folder). Installs what it
# needs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
targets=(image_text_reader_fuzzer image_text_reader_differential_fuzzer)
scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]}" -j "$(nproc)" >/dev/null

locales=build/fuzz/locales
if [ ! -d "$locales/de_DE.UTF-8" ]; then
  mkdir -p "$locales"
  localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" >/dev/null 2>&1 || true
fi

# run NAME TARGET [ENV...]: one fuzzing run, its log and corpus named NAME.
run() {
  local name=$1 target=$2
  shift 2
  # The fuzzer adds what it finds to its first corpus folder: work on a copy.
  local corpus=build/fuzz/corpus-$name
  mkdir -p "$corpus"
  cp fuzz/seeds/* tests/fixtures/imagetext/* "$corpus"/
  env "$@" "build/fuzz/fuzz/$target" -max_total_time="$seconds" -max_len=4096 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/$name-" "$corpus" \
    >"build/fuzz/$name.log" 2>&1
}

names=(image_text_reader_fuzzer image_text_reader_differential_fuzzer)
pids=()
run image_text_reader_fuzzer image_text_reader_fuzzer & pids+=($!)
run image_text_reader_differential_fuzzer image_text_reader_differential_fuzzer & pids+=($!)
if [ -d "$locales/de_DE.UTF-8" ]; then
  names+=(image_text_reader_differential_fuzzer_de_DE)
  run image_text_reader_differential_fuzzer_de_DE image_text_reader_differential_fuzzer \
    LOCPATH="$PWD/$locales" LC_ALL=de_DE.UTF-8 \
    LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0" & pids+=($!)
else
  echo "image_text_reader_differential_fuzzer under de_DE.UTF-8: skipped, localedef could not make the locale"
fi

failed=0
for i in "${!names[@]}"; do
  name=${names[$i]}
  log=build/fuzz/$name.log
  if ! wait "${pids[$i]}"; then
    tail -n 40 "$log"
    echo "$name: FAILED (whole report in $log)"
    failed=1
    continue
  fi
  runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$log")
  echo "$name: ${runs:-no run count}, no failure ($(ls "build/fuzz/corpus-$name" | wc -l) inputs in the corpus)"
done
exit $failed
