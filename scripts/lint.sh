#!/usr/bin/env bash
# Runs clang-tidy (settings in .clang-tidy) and cppcheck over the project's own
# code, and checks that it follows .clang-format. Exits non-zero on a finding.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null   # writes build/default/compile_commands.json

sources=$(git ls-files 'BALMOT/*.cpp' 'cvlegacy/*.cpp' 'programs/*.cpp' 'tools/*.cpp')
headers=$(git ls-files 'BALMOT/*.h' 'cvlegacy/*.h' 'programs/*.h')

echo "== clang-tidy =="
echo "$sources" | xargs -P "$(nproc)" -n 1 clang-tidy -p build/default --quiet

echo "== cppcheck =="
# shellcheck disable=SC2086
cppcheck --quiet --error-exitcode=1 --std=c++17 --language=c++ --inline-suppr \
  --enable=warning,performance,portability --suppress=missingIncludeSystem \
  -I . -I cvlegacy $sources

echo "== clang-format =="
# shellcheck disable=SC2086
clang-format --dry-run -Werror $sources $headers
echo "lint clean"
