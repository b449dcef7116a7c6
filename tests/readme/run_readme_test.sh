#!/usr/bin/env bash
# Compiles every C++ block of the README and of the pages in docs/, so that no
# snippet can drift from the library: a block with its own main is compiled as
# it is; any other is a fragment, whose #include lines go to the top of a file
# and whose other lines become the body of a function that has an OpenCV image
# `frame` at hand. A block just below a line "<!-- the file PATH -->" must be
# that file of the source tree, byte for byte; examples/negative.cpp and
# tests/install/downstream/example.cpp must each be shown so.
# Usage: run_readme_test.sh SOURCE_DIR CXX
set -euo pipefail
source_dir=$1
cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

pages=("$source_dir/README.md" "$source_dir"/docs/*.md)
required=(tests/install/downstream/example.cpp examples/negative.cpp)

# Split the blocks out: block-N.cpp, block-N.page (where it came from) and,
# for a marked block, block-N.file (the source file it must equal).
count=0
for page in "${pages[@]}"; do
  count=$(awk -v dir="$work" -v page="${page#"$source_dir"/}" -v start="$count" '
    BEGIN { n = start }
    /^<!-- the file [^ ]+ -->$/ { marked = $4; next }
    /^```cpp$/ { n++; inside = 1; file = dir "/block-" n ".cpp";
                 print page > (dir "/block-" n ".page"); close(dir "/block-" n ".page")
                 if (marked != "") { print marked > (dir "/block-" n ".file"); close(dir "/block-" n ".file") }
                 marked = ""; printf "" > file; next }
    /^```$/ && inside { inside = 0; close(file); next }
    inside { print >> file }
    !/^$/ { marked = "" }
    END { print n }
  ' "$page")
done

for wanted in "${required[@]}"; do
  grep -qxF "$wanted" "$work"/block-*.file 2>/dev/null ||
    { echo "docs: no block is marked as the file $wanted"; exit 1; }
done
for mark in "$work"/block-*.file; do
  [ -e "$mark" ] || continue
  block=${mark%.file}.cpp
  cmp "$block" "$source_dir/$(cat "$mark")" ||
    { echo "$(cat "${mark%.file}.page"): the block marked $(cat "$mark") differs from that file"; exit 1; }
done

# shellcheck disable=SC2046
flags=(-std=c++17 -Wall -Wextra -Werror -Wno-unused-variable -Wno-unused-but-set-variable
       -Wno-unused-parameter -I "$source_dir" $("${PKG_CONFIG:-pkg-config}" --cflags opencv4))
for block in "$work"/block-*.cpp; do
  n=$(basename "$block" .cpp)
  if grep -q 'int main(' "$block"; then
    unit=$block
  else
    unit=$work/$n-unit.cpp
    {
      echo '#include <opencv2/core/core_c.h>'
      grep '^#include' "$block"
      echo "void readme_${n//-/_}(IplImage* frame) {"
      grep -v '^#include' "$block"
      echo '}'
    } >"$unit"
  fi
  if ! "$cxx" "${flags[@]}" -c "$unit" -o "$work/$n.o"; then
    echo "$(cat "$work/$n.page"): block ${n#block-} does not compile:"
    cat -n "$block"
    exit 1
  fi
done
echo "README and docs: $count C++ blocks compile; marked blocks equal their files"
