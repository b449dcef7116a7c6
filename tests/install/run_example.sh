# shellcheck shell=bash
# Sourced by the install, package and subproject tests.

# require_match TEXT PATTERN WHAT: fails, saying that WHAT was expected, unless
# a line of TEXT matches the basic regular expression PATTERN. Callers capture
# a command's output first: with pipefail, "command | grep -q" fails at random
# when grep stops reading at the first match and the command's next write
# meets a closed pipe.
require_match() {
  grep -q -- "$2" <<<"$1" || { printf 'expected %s; got:\n%s\n' "$3" "$1"; return 1; }
}

# run_example PROGRAM OUTPUT_FOLDER: runs the downstream example (in the
# caller's environment) and checks what it prints and the text file it writes.
run_example() {
  local out
  mkdir -p "$2"
  out=$("$1" "$2")
  echo "$out"
  [ "$out" = "$2/frame_0007.png: negative pixel 245 235 225, pyramid level 1 is 32 x 24" ] ||
    { echo "$1 printed something else"; return 1; }
  [ "$(head -3 "$2/negative.txt" | tr '\n' ' ')" = '64 48 3 ' ] ||
    { echo "$2/negative.txt does not start with the header 64 48 3"; return 1; }
}
