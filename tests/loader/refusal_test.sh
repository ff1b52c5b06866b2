#!/usr/bin/env bash
# The loader refuses a codec library it must not call: one of another interface version (a
# stale library) and one that lacks a required function. The loader's test program, copied
# into a folder with such a library beside it, runs its refusal case there; each attempt to
# open the library logs the refusal's line.
# Usage: refusal_test.sh LOADER_TESTS STALE_LIBRARY INCOMPLETE_LIBRARY
set -uo pipefail
tests=$1 stale=$2 incomplete=$3
source "$(dirname "$0")/../cli/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=' E .*jni_amplora_20130430_ver1.9_CLT : '

while IFS='|' read -r name library line; do
  mkdir "$work/$name"
  cp "$tests" "$work/$name/"
  cp "$library" "$work/$name/libamplora_codec_ffmpeg.so"
  AMPLORA_EXPECT_REFUSAL=1 "$work/$name/$(basename "$tests")" --gtest_filter='CodecLoaderRefusal.*' \
    > "$work/$name.out" 2> "$work/$name.err"
  status=$?
  check "$name: the refusal case passes (status $status): $(cat "$work/$name.out")" test "$status" -eq 0
  count=$(grep -c -- "$prefix$line\$" "$work/$name.err")
  check "$name: each attempt logs '$line' ($count times): $(cat "$work/$name.err")" test "$count" -eq 2
done << CASES
stale|$stale|@ cannot open the codec library: libamplora_codec_ffmpeg.so has interface version 2, this library needs 1
incomplete|$incomplete|@ the codec library libamplora_codec_ffmpeg.so has no smp123_init
CASES
report_checks
