#!/usr/bin/env bash
# A new user's first hour, as the README tells it: in a fresh clone of the committed tree, the
# demo, then the Install section's lines, then the first commands of "Try it", each exactly as
# the README writes it (HOME is a scratch folder, so ~/.local is too). Not a CTest test: it
# clones and builds (about a minute and a half on 15 cores once FFmpeg's source is fetched).
# Usage: first_hour_check.sh [CHECKOUT]      (default: the checkout this script is in)
set -uo pipefail
checkout=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

git clone -q "$checkout" "$scratch/clone" || { echo "FAILED: git clone"; exit 1; }
cd "$scratch/clone" || exit 1
readme=README.md
# The indented lines of a README section that start with `word`, without their comments.
section_lines() { # section word
  sed -n "/^## $1/,/^## /p" "$readme" | sed -n "s|^    \($2 .*\)|\1|p" | sed 's/  *#.*$//'
}
# Runs each line of `section_lines`; none at all is a failure too (the README changed).
run_lines() { # section word
  local line ran=0
  while IFS= read -r line; do
    ran=$((ran + 1))
    run_line "$line"
  done < <(section_lines "$1" "$2")
  [[ $ran -gt 0 ]] || fail "no '$2' line in the README's section $1"
}

echo "== bash scripts/demo.sh"
HOME=$scratch/home bash scripts/demo.sh > "$scratch/demo.log" 2>&1 || fail "the demo: $(tail -5 "$scratch/demo.log")"
grep -q "tags written" "$scratch/demo.log" || fail "the demo wrote no tags to its copies"
grep -q "REPLAYGAIN_TRACK_GAIN" "$scratch/demo.log" || fail "the demo read no tags back"

# Status 0, or 1 for a scan of the sample folder, whose damaged fixtures fail on purpose; never
# a usage error, and never an empty output (or output file).
run_line() {
  local status
  echo "== $1"
  HOME=$scratch/home bash -c "$1" > "$scratch/out.log" 2>&1
  status=$?
  if [[ $status -ne 0 && ! ( $status -eq 1 && $1 == *" build/samples" ) ]]; then
    fail "$1: status $status: $(tail -3 "$scratch/out.log")"
  fi
  # A command that writes a file (-o FILE) prints nothing; the file is its output.
  local output=$scratch/out.log
  [[ $1 == *" -o "* ]] && output=${1##* -o } output=${output%% *}
  [[ -s $output || $1 == "cmake --install"* ]] || fail "$1 gave nothing"
}

mkdir -p "$scratch/home"
run_lines Install "cmake --install"
export PATH=$scratch/home/.local/bin:$PATH
[[ $(command -v amplora) == "$scratch/home/.local/bin/amplora" ]] || fail "amplora is not on the PATH after the install"
run_lines Install "amplora --version"
run_lines "Try it" "build/tools/amplora/amplora"

if [[ $failures -gt 0 ]]; then echo "failed: $failures"; exit 1; fi
echo "passed: the demo, the install and the first commands work as the README writes them"
