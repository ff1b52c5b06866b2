#!/usr/bin/env bash
# Formats every C and C++ source of the tree in place, as .clang-format says.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/lint-sources.sh"
c_sources "$root" | xargs -0 clang-format -i
