#!/usr/bin/env bash
# Writes the manual page amplora(1) from the tool's own help: the general help by help2man, and
# a COMMANDS section with the help of each command, so the page says what --help says.
# Usage: make_man_page.sh AMPLORA OUTPUT
set -euo pipefail
amplora=$1 output=$2
include=$(mktemp)
trap 'rm -f "$include"' EXIT
# roff takes a line that starts with "." or "'" as a request, and "\" as an escape.
roff_text() { sed -e 's/\\/\\e/g' -e "s/^\\([.']\\)/\\\\\\&\\1/"; }
{
  echo "[COMMANDS]"
  for command in $("$amplora" --help | sed -n '/^Commands:$/,/^$/s/^  \([a-z]\+\) .*/\1/p'); do
    echo ".SS $command"
    echo ".nf"
    "$amplora" "$command" --help | roff_text
    echo ".fi"
  done
} > "$include"
help2man --no-info --section 1 --include "$include" \
  --name "loudness figures and MP3 header analyses of songs" --output "$output" "$amplora"
