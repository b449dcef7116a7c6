#!/usr/bin/env bash
# The API reference's Doxygen settings turn every warning into a failure: on
# copies of its inputs (the public headers, the main page) the reference
# builds without a warning, and with one @param line taken out of a copy it
# fails, naming that parameter.
# Usage: run_reference_test.sh DOXYGEN DOXYFILE
set -euo pipefail
doxygen=$1
doxyfile=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The Doxyfile's INPUT, one file a line (as cmake/BALMOTReference.cmake writes it).
mapfile -t headers < <(sed -n '/^INPUT  *=/,/[^\\]$/p' "$doxyfile" | sed -E 's/^INPUT *= *//; s/ *\\$//; s/^ +//')
[ ${#headers[@]} -gt 1 ] || { echo "no files in the INPUT of $doxyfile"; exit 1; }
mkdir -p "$work/headers"
copies=()
for header in "${headers[@]}"; do
  copy=$work/headers/$(basename "$header")
  cp "$header" "$copy"
  copies+=("$copy")
done

# The main page, one of the inputs, as its copy.
main_page=$(sed -nE 's/^USE_MDFILE_AS_MAINPAGE *= *//p' "$doxyfile")
main_page=${main_page:+$work/headers/$(basename "$main_page")}

# run_doxygen OUTPUT_FOLDER: the same settings, on the copies; its status.
run_doxygen() {
  mkdir -p "$1"
  { cat "$doxyfile"; echo "INPUT = ${copies[*]}"; echo "OUTPUT_DIRECTORY = $1"
    echo "USE_MDFILE_AS_MAINPAGE = $main_page"; } |
    (cd "$1" && "$doxygen" -) >"$1.log" 2>&1
}

if ! run_doxygen "$work/whole"; then
  cat "$work/whole.log"
  echo "the reference of the unchanged headers fails"
  exit 1
fi

# The first parameter documented in BALMOTIPFeature.h loses its line.
feature=$work/headers/BALMOTIPFeature.h
parameter=$(sed -nE 's|^/// @param ([A-Za-z_][A-Za-z0-9_]*) .*|\1|p' "$feature" | head -n 1)
[ -n "$parameter" ] || { echo "no @param line in BALMOTIPFeature.h"; exit 1; }
sed -i "0,\|^/// @param $parameter |{\|^/// @param $parameter |d}" "$feature"
if grep -q "@param $parameter " "$feature"; then
  echo "the @param line of $parameter is still there"
  exit 1
fi
if run_doxygen "$work/short"; then
  cat "$work/short.log"
  echo "the reference builds though $parameter is not documented"
  exit 1
fi
if ! grep -q "parameter '$parameter'" "$work/short.log"; then
  cat "$work/short.log"
  echo "the failure does not name the parameter $parameter"
  exit 1
fi
echo "without the @param line of $parameter the reference fails:"
cat "$work/short.log"
