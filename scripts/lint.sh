#!/usr/bin/env bash
# Checks the sources: their layout against .clang-format (nothing is changed), then the
# .clang-tidy checks over every translation unit of the build, in parallel.
# Usage: lint.sh [--no-format] [BUILD_DIR]   (BUILD_DIR defaults to build-lint; only configured)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lint-sources.sh"
check_format=true
if [[ ${1:-} == --no-format ]]; then check_format=false; shift; fi
dir=${1:-$root/build-lint}

if $check_format; then
  echo "lint: clang-format"
  c_sources "$root" | xargs -0 clang-format --dry-run --Werror
fi

echo "lint: clang-tidy"
mkdir -p "$dir"
cmake -S "$root" -B "$dir" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; exit 1; }
# The build's own sources, less the tests (their layout is checked above; parsing GoogleTest
# for each of them would double the run); our headers are checked through the sources.
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$dir/compile_commands.json" | grep "^$root/" |
  grep -v -e "^$root/build" -e "^$root/tests/" > "$dir/lint-units.txt"
# Each unit's findings are errors (WarningsAsErrors); the count of the warnings it suppressed
# is not worth a line.
tr '\n' '\0' < "$dir/lint-units.txt" |
  xargs -0 -P "$(nproc)" -n 1 clang-tidy -p "$dir" --quiet \
    --header-filter="^$root/(bench|codec|include|jni|tools)/" \
    2> >(grep -vE '^[0-9]+ warnings? generated\.$' >&2)
echo "lint: clean"
