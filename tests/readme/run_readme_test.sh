#!/usr/bin/env bash
# Compiles every C++ block of the README, so that no snippet can drift from
# the library: a block with its own main is compiled as it is; any other is a
# fragment, whose #include lines go to the top of a file and whose other lines
# become the body of a function that has an OpenCV image `frame` at hand. The
# block marked as the file tests/install/downstream/example.cpp must be that
# file, byte for byte.
# Usage: run_readme_test.sh SOURCE_DIR CXX
set -euo pipefail
source_dir=$1
cxx=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Split the blocks out: block-N.cpp, and which one is the marked file.
awk -v dir="$work" '
  /^<!-- the file tests\/install\/downstream\/example.cpp -->$/ { marked = 1; next }
  /^```cpp$/ { n++; inside = 1; file = dir "/block-" n ".cpp";
               if (marked) { print n > (dir "/marked"); marked = 0 }
               printf "" > file; next }
  /^```$/ && inside { inside = 0; close(file); next }
  inside { print >> file }
  !/^$/ { marked = marked && 0 }
' "$source_dir/README.md"

count=$(ls "$work"/block-*.cpp | wc -l)
[ -s "$work/marked" ] || { echo "README: no block marked as the example program"; exit 1; }
marked=$(cat "$work/marked")
cmp "$work/block-$marked.cpp" "$source_dir/tests/install/downstream/example.cpp" ||
  { echo "README: the complete example differs from tests/install/downstream/example.cpp"; exit 1; }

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
    echo "README: block ${n#block-} does not compile:"
    cat -n "$block"
    exit 1
  fi
done
echo "README: $count C++ blocks compile; the example is tests/install/downstream/example.cpp"
