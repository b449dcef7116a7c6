# shellcheck shell=bash
# Sourced by the examples' tests (build tree, installed packages).

# check_examples SOURCE BUILD INPUT [CMAKE_ARGUMENT...]: configures and builds
# the examples in SOURCE into BUILD, then runs them. negative runs on INPUT
# and then on its own output: the two printed pixels add up to 255 per channel.
# A missing input must fail, say so and write nothing; a failed save must say
# why.
check_examples() {
  local source=$1 build=$2 input=$3 first second
  shift 3
  cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  cmake --build "$build" >/dev/null
  "$build/mat_interplay"
  first=$("$build/negative" "$input" "$build/negative.png")
  second=$("$build/negative" "$build/negative.png" "$build/negative-twice.png")
  echo "negative: $first, then $second"
  read -r -a a <<<"$first"
  read -r -a b <<<"$second"
  if [ ${#a[@]} -ne 3 ] || [ ${#b[@]} -ne 3 ]; then
    echo "negative printed no pixel"
    return 1
  fi
  for c in 0 1 2; do
    [ "$((a[c] + b[c]))" -eq 255 ] ||
      { echo "channel $c: $first and $second are no negatives of each other"; return 1; }
  done
  local said
  if said=$("$build/negative" "$build/missing.png" "$build/never.png" 2>&1); then
    echo "negative succeeded on a missing file"
    return 1
  fi
  [ ! -e "$build/never.png" ] || { echo "negative wrote a file for a missing input"; return 1; }
  [[ $said == *"cannot load $build/missing.png"* ]] ||
    { echo "negative did not say what failed for a missing input: $said"; return 1; }
  # A save that fails says why (cvSaveImage's errno).
  if said=$("$build/negative" "$input" "$build/no-such-folder/negative.png" 2>&1 >/dev/null); then
    echo "negative succeeded in a missing folder"
    return 1
  fi
  [[ $said == *"cannot save $build/no-such-folder/negative.png: No such file or directory"* ]] ||
    { echo "negative did not say why the save failed: $said"; return 1; }
}
