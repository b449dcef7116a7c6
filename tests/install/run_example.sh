# Sourced by the install, package and subproject tests.
# run_example PROGRAM OUTPUT_FOLDER: runs the downstream example (in the
# caller's environment) and checks what it prints and the text file it writes.
run_example() {
  local out
  mkdir -p "$2"
  out=$("$1" "$2")
  echo "$out"
  [ "$out" = "$2/frame_0007.png: negative pixel 245 235 225, pyramid level 1 is 32 x 24" ] ||
    { echo "$1 printed something else"; return 1; }
  head -3 "$2/negative.txt" | tr '\n' ' ' | grep -qx '64 48 3 ' ||
    { echo "$2/negative.txt does not start with the header 64 48 3"; return 1; }
}
