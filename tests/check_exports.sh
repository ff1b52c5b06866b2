#!/usr/bin/env bash
# Compares the dynamic symbols a library defines with the expected list.
set -euo pipefail
lib=$1 expected=$2
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
if ! diff <(sort "$expected") <(echo "$actual"); then
  echo "exported symbols of $lib differ from $expected (< expected, > actual)" >&2
  exit 1
fi
echo "exports match: $(echo "$actual" | wc -l) symbols"
