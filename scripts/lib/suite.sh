# Building and running a preset's suite, for scripts/test.sh and the arm64
# run. Set jobs before calling.
# shellcheck shell=bash

# build_suite PRESET: configures and builds; shows the output only on failure.
build_suite() {
  local log=build/$1-build.log
  mkdir -p build
  if ! { cmake --preset "$1" && cmake --build --preset "$1" -j "$jobs"; } >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "build ($1) failed; whole output in $log"
    return 1
  fi
}

# test_suite PRESET [CTEST_ARGS...]: passing tests are counted in the summary;
# everything else is shown.
test_suite() {
  local preset=$1 statuses
  shift
  set +e
  ctest --preset "$preset" -j "$jobs" "$@" 2>&1 |
    grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$'
  statuses=("${PIPESTATUS[@]}")
  set -e
  return "${statuses[0]}"
}
