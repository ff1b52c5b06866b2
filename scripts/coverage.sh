#!/usr/bin/env bash
# Builds with coverage instrumentation (the "coverage" preset, into build-coverage/), runs the
# tests there, and prints the line coverage of each part of the tree. A report, not a gate:
# it fails only when the build or the report cannot be made, whatever the figures.
# Needs gcovr (Debian package gcovr). Usage: coverage.sh [CTEST_ARGS...], e.g. -L unit
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$root/build-coverage
jobs=${COVERAGE_JOBS:-$(nproc)}
command -v gcovr > /dev/null || { echo "coverage.sh: gcovr is missing (apt-get install gcovr)" >&2; exit 1; }

cmake --preset coverage -S "$root" > /dev/null
cmake --build "$dir" -j "$jobs" > "$dir/build.log" 2>&1 || { tail -50 "$dir/build.log"; exit 1; }
find "$dir" -name '*.gcda' -delete
# Failing tests still count towards what they ran; their failures are the test run's business.
ctest --test-dir "$dir" -j "$jobs" -LE fuzz "$@" > "$dir/ctest.log" 2>&1 ||
  echo "coverage.sh: some tests failed (see $dir/ctest.log); the figures count what ran" >&2

gcovr --root "$root" --object-directory "$dir" --exclude "$root/tests/" --exclude "$root/bench/" \
  --exclude "$dir/" --exclude-directories "$dir/CMakeFiles/" --gcov-ignore-parse-errors \
  --json-summary "$dir/coverage.json" > /dev/null
python3 - "$dir/coverage.json" << 'PY'
import json, sys
parts = [  # most specific first
    ("engine/mp3_header_analysis/", "header family"),
    ("codec/interface/", "codec interface"),
    ("engine/", "engine"),
    ("jni/", "JNI"),
    ("codec/ffmpeg/decoders/", "codec library: decoders"),
    ("codec/ffmpeg/demuxers/", "codec library: demuxers"),
    ("codec/ffmpeg/common/", "codec library: common"),
    ("codec/loader/", "codec loader"),
    ("codec/scripted/", "scripted codec"),
    ("tools/amplora/", "tool"),
    ("gain/", "gain library"),
]
totals = {name: [0, 0] for _, name in parts}
for f in json.load(open(sys.argv[1]))["files"]:
    for prefix, name in parts:
        if f["filename"].startswith(prefix):
            totals[name][0] += f["line_covered"]
            totals[name][1] += f["line_total"]
            break
print(f"{'part':<28}{'lines':>8}{'covered':>9}{'':>3}line coverage")
for _, name in parts:
    covered, total = totals[name]
    if total:
        print(f"{name:<28}{total:>8}{covered:>9}{100 * covered / total:>9.1f} %")
all_covered = sum(c for c, _ in totals.values())
all_total = sum(t for _, t in totals.values())
print(f"{'all':<28}{all_total:>8}{all_covered:>9}{100 * all_covered / all_total:>9.1f} %")
PY
