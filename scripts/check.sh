#!/usr/bin/env bash
# The quick check before a commit: builds the tool, the libraries and their tests into a build
# folder (the normal preset; incremental after the first time), runs the suites that finish in
# seconds, and lints the sources changed since a base commit. The full suite is scripts/test.sh.
#
# The suites: the engine's unit tests, the tool's, the codec library's, the header analyses and
# the tool end to end, the fuzzing regressions and the exports checks. Left to test.sh: the
# gain measurement's and the tag writer's (label gain: over a minute of encoders, taggers and
# players on two cores), the JVM, Chromium, Dask, install and stress tests.
#
# The base: $CHECK_BASE if set, else where HEAD left origin/main (or its upstream branch), else
# HEAD, so that with no remote the working tree's changes are linted.
# Usage: check.sh [BUILD_DIR]   (default build; its lint configuration goes to BUILD_DIR-lint)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$(realpath -m "${1:-$root/build}")
jobs=$(nproc)
start=$SECONDS
step() { echo "check: $1 ($((SECONDS - start)) s)"; }

base=${CHECK_BASE:-}
if [[ -z $base ]]; then
  for upstream in origin/main '@{upstream}'; do
    if git -C "$root" rev-parse -q --verify "$upstream^{commit}" > /dev/null 2>&1; then
      base=$(git -C "$root" merge-base HEAD "$upstream")
      break
    fi
  done
  base=${base:-HEAD}
fi
git -C "$root" rev-parse -q --verify "$base^{commit}" > /dev/null ||
  { echo "check.sh: $base is not a commit" >&2; exit 2; }

step "build into $dir"
if [[ ! -f $dir/CMakeCache.txt ]]; then
  mkdir -p "$dir"
  (cd "$root" && cmake --preset normal -B "$dir") > "$dir/configure.log" 2>&1 ||
    { cat "$dir/configure.log"; exit 1; }
fi
cmake --build "$dir" -j "$jobs" > "$dir/check-build.log" 2>&1 ||
  { grep -E -B2 -A12 'error|Error' "$dir/check-build.log" | head -80; echo "check: the build failed" \
    "(all of it in $dir/check-build.log)" >&2; exit 1; }

step "tests"
ctest --test-dir "$dir" -j "$jobs" --progress --output-on-failure --no-tests=error \
  -L 'unit|tool|codec|e2e|regression|exports' -LE 'gain'

step "lint of what changed since $(git -C "$root" rev-parse --short "$base")"
"$root/scripts/lint.sh" --changed "$base" "$dir-lint"
step "passed"
