#!/usr/bin/env bash
# Runs the libFuzzer target of the image text file readers for a fixed time
# (seconds, default 30) from the seed corpus. Installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-30}
scripts/install-deps.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target image_text_reader_fuzzer -j "$(nproc)"

# The fuzzer adds what it finds to its first corpus folder: work on a copy.
corpus=build/fuzz/corpus
mkdir -p "$corpus"
cp fuzz/seeds/* tests/fixtures/imagetext/* "$corpus"/
build/fuzz/fuzz/image_text_reader_fuzzer -max_total_time="$seconds" -max_len=4096 \
  -print_final_stats=1 -artifact_prefix=build/fuzz/ "$corpus"
