#!/usr/bin/env bash
# Checks the sources: their layout against .clang-format (nothing is changed), then the
# .clang-tidy checks over every translation unit of the build, in parallel.
# With --changed BASE, only what changed since BASE (the commits not in it, the working tree and
# the files git does not track yet): the layout of each changed source, and the checks of each
# changed unit and of every unit that includes a changed header.
# Usage: lint.sh [--no-format] [--changed BASE] [BUILD_DIR]   (BUILD_DIR defaults to build-lint;
#        it is only configured)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lint-sources.sh"
check_format=true base=""
while [[ $# -gt 0 ]]; do
  case $1 in
    --no-format) check_format=false; shift ;;
    --changed) base=${2:?lint.sh: --changed needs a commit}; shift 2 ;;
    *) break ;;
  esac
done
dir=$(realpath -m "${1:-$root/build-lint}")

sources=$(mktemp)
trap 'rm -f "$sources"' EXIT
if [[ -n $base ]]; then
  changed_sources "$root" "$base" > "$sources"
else
  c_sources "$root" > "$sources"
fi
if [[ ! -s $sources ]]; then
  echo "lint: no C or C++ source changed since $base"
  exit 0
fi

if $check_format; then
  echo "lint: clang-format"
  xargs -0 clang-format --dry-run --Werror < "$sources"
fi

echo "lint: clang-tidy"
mkdir -p "$dir"
(cd "$root" && cmake --preset lint -B "$dir") > "$dir/configure.log" 2>&1 ||
  { cat "$dir/configure.log"; exit 1; }
# The build's own sources, less the tests (their layout is checked above; parsing GoogleTest
# for each of them would double the run); our headers are checked through the sources.
sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' "$dir/compile_commands.json" | grep "^$root/" |
  grep -v -e "^$root/build" -e "^$root/tests/" | sort -u > "$dir/lint-units.txt"
if [[ -n $base ]]; then
  units_of_changes "$dir/lint-units.txt" "$root" < "$sources" | sort -u > "$dir/lint-units.changed.txt"
  mv "$dir/lint-units.changed.txt" "$dir/lint-units.txt"
fi
# Every folder of our sources but the tests', so that a new one is never left out of the header
# checks.
folders=$(c_sources "$root" | tr '\0' '\n' | sed "s|^$root/||" | grep / | cut -d/ -f1 |
          grep -vx -e tests -e 'build.*' | sort -u | paste -sd'|')
echo "lint: $(wc -l < "$dir/lint-units.txt") units, headers of $folders"
# Each unit's findings are errors (WarningsAsErrors); the count of the warnings it suppressed
# is not worth a line.
tr '\n' '\0' < "$dir/lint-units.txt" |
  xargs -0 -r -P "$(nproc)" -n 1 clang-tidy -p "$dir" --quiet \
    --header-filter="^$root/($folders)/" \
    2> >(grep -vE '^[0-9]+ warnings? generated\.$' >&2)
echo "lint: clean"
