#!/usr/bin/env bash
# Runs clang-tidy (settings in .clang-tidy) and cppcheck over the project's own
# code, and checks that it follows .clang-format. Prints findings only; exits
# non-zero on a finding. Works in a source tree without .git as well.
# --configured: build/default is configured already (the test command runs
# this beside the suite, which must not see its build folder configured again).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${1:-}" != --configured ]; then
  scripts/install-deps.sh
  cmake --preset default >/dev/null   # writes build/default/compile_commands.json
fi

sources=$(find BALMOT cvlegacy durable_write programs tools -name '*.cpp' | sort)
headers=$(find BALMOT cvlegacy durable_write programs -name '*.h' | sort)

echo "== clang-tidy =="
# clang-tidy counts the warnings it suppressed in system headers on standard
# error ("N warnings generated."): not findings, so they are left out.
tidy_log=$(mktemp)
trap 'rm -f "$tidy_log"' EXIT
tidy_status=0
echo "$sources" | xargs -P "$(nproc)" -n 1 clang-tidy -p build/default --quiet >"$tidy_log" 2>&1 ||
  tidy_status=$?
grep -v 'warnings\? generated\.$' "$tidy_log" || true
[ "$tidy_status" -eq 0 ] || { echo "clang-tidy: findings above"; exit 1; }

echo "== cppcheck =="
# Newer cppchecks (2.11 on) stop following branches in long functions unless
# told to follow all, and count the note that they stopped as an error.
exhaustive=()
if cppcheck --help 2>/dev/null | grep -q -- --check-level; then exhaustive=(--check-level=exhaustive); fi
# shellcheck disable=SC2086
cppcheck --quiet --error-exitcode=1 --std=c++17 --language=c++ --inline-suppr \
  --enable=warning,performance,portability --suppress=missingIncludeSystem "${exhaustive[@]}" \
  -I . -I cvlegacy -I durable_write -I programs $sources

echo "== clang-format =="
# shellcheck disable=SC2086
clang-format --dry-run -Werror $sources $headers
echo "lint clean"
