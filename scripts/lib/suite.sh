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
# everything else is shown. When it fails, suite_failures says how many tests
# failed, from ctest's summary ("3 of 612 tests failed"), or how ctest ended.
test_suite() {
  local preset=$1 statuses log=build/$1-ctest.log
  shift
  mkdir -p build
  set +e
  ctest --preset "$preset" -j "$jobs" "$@" 2>&1 | tee "$log" |
    grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$'
  statuses=("${PIPESTATUS[@]}")
  set -e
  local summary
  summary=$(sed -nE 's/^[0-9]+% tests passed, ([0-9]+) tests? failed out of ([0-9]+)$/\1 of \2 tests failed/p' \
    "$log" | tail -n 1)
  suite_failures=
  if [ "${statuses[0]}" != 0 ]; then
    if [ -n "$summary" ] && [ "${summary%% *}" != 0 ]; then
      suite_failures=$summary
    else
      suite_failures="ctest ended with status ${statuses[0]}${summary:+ ($summary)}"
    fi
  fi
  return "${statuses[0]}"
}
