#!/usr/bin/env bash
# FFmpeg is linked into the codec and gain libraries: no binary needs Debian's shared FFmpeg,
# and none hands FFmpeg's own names to the objects loaded beside it.
# Usage: check_ffmpeg_inside.sh BINARY...
set -uo pipefail
failed=0
for binary in "$@"; do
  needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  if grep -E '^lib(av|sw|postproc)' <<< "$needed"; then
    echo "$binary needs a shared FFmpeg library (above)" >&2
    failed=1
  fi
  if nm -D --defined-only "$binary" | awk '{print $3}' | grep -E '^(av|avio|avcodec|avformat|swr|ff)_'; then
    echo "$binary exports FFmpeg's names (above)" >&2
    failed=1
  fi
done
[[ $failed -eq 0 ]] && echo "no shared FFmpeg needed or exported by $# binaries"
exit $failed
