#!/usr/bin/env bash
# Fetches Debian's own FFmpeg source package at exactly the version of the installed
# libavcodec-dev, unpacked with Debian's patches applied, into the source cache (never in git):
#   $AMPLORA_FFMPEG_SOURCE_CACHE, by default <checkout>/build-ffmpeg/source
# apt-get checks the downloaded files against the archive's signed index. When no deb-src entry
# serves the package, one is added beside each Debian entry of the machine (same URIs, suites,
# components and key), in /etc/apt/sources.list.d/amplora-deb-src.{sources,list}, and the
# index is updated. Nothing else is downloaded.
# Usage: fetch-ffmpeg-source.sh          fetches (once) and prints the source folder
#        fetch-ffmpeg-source.sh --dir    only prints where the source of that version lives
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cache=${AMPLORA_FFMPEG_SOURCE_CACHE:-$root/build-ffmpeg/source}

version=$(dpkg-query -W -f='${Version}' "libavcodec-dev:$(dpkg --print-architecture)" 2>/dev/null) ||
  { echo "fetch-ffmpeg-source.sh: libavcodec-dev is not installed (scripts/install-deps.sh)" >&2; exit 1; }
# No epoch in the folder's name: make cannot take a colon in a path.
dir=$cache/ffmpeg_${version#*:}
if [[ ${1:-} == --dir ]]; then echo "$dir"; exit 0; fi
if [[ -f $dir/.debian-version && $(< "$dir/.debian-version") == "$version" ]]; then
  echo "$dir"
  exit 0
fi

sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo

# Prints a deb-src stanza for every enabled binary stanza of a deb822 file whose URIs are a
# Debian archive (…/debian or …/debian-security on a Debian host: deb.debian.org, a country
# mirror, snapshot.debian.org).
debian_source_stanzas() {
  awk -v RS= '
    {
      types = ""; uris = ""; enabled = "yes"; n = split($0, lines, "\n"); out = ""
      for (i = 1; i <= n; i++) {
        line = lines[i]
        if (line ~ /^#/) continue
        if (tolower(line) ~ /^types:/) { types = substr(line, 7); line = "Types: deb-src" }
        if (tolower(line) ~ /^uris:/) uris = line
        if (tolower(line) ~ /^enabled:/) enabled = tolower(line)
        out = out line "\n"
      }
      if (types ~ /(^|[ \t])deb([ \t]|$)/ && types !~ /deb-src/ && enabled !~ /no/ &&
          uris ~ /:\/\/[^\/ \t]*debian[^\/ \t]*\/([^ \t]*\/)?debian(-security)?(\/|[ \t]|$)/)
        printf "%s\n", out
    }' "$@"
}

add_debian_source_entries() {
  local sources=() lists=() f
  for f in /etc/apt/sources.list.d/*.sources; do
    [[ -f $f && $f != */amplora-deb-src.sources ]] && sources+=("$f")
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [[ -f $f && $f != */amplora-deb-src.list ]] && lists+=("$f")
  done
  local stanzas="" lines=""
  [[ ${#sources[@]} -gt 0 ]] && stanzas=$(debian_source_stanzas "${sources[@]}")
  [[ ${#lists[@]} -gt 0 ]] &&
    lines=$(grep -hE '^[[:space:]]*deb[[:space:]]' "${lists[@]}" |
            grep -E '://[^/[:space:]]*debian[^/[:space:]]*/([^[:space:]]*/)?debian(-security)?/?[[:space:]]' |
            sed -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /' || true)
  [[ -n $stanzas || -n $lines ]] ||
    { echo "fetch-ffmpeg-source.sh: no Debian entry in /etc/apt to take a deb-src entry from" >&2; exit 1; }
  echo "adding deb-src entries beside the machine's Debian entries" >&2
  if [[ -n $stanzas ]]; then
    printf '%s\n' "$stanzas" | $sudo tee /etc/apt/sources.list.d/amplora-deb-src.sources > /dev/null
  fi
  if [[ -n $lines ]]; then
    printf '%s\n' "$lines" | $sudo tee /etc/apt/sources.list.d/amplora-deb-src.list > /dev/null
  fi
  $sudo apt-get update -qq
}

if ! apt-get source --print-uris -qq "ffmpeg=$version" > /dev/null 2>&1; then
  # Source entries that are there but not yet indexed need only the update.
  if grep -rqsE '^[[:space:]]*(Types:.*deb-src|deb-src[[:space:]])' /etc/apt/sources.list \
       /etc/apt/sources.list.d/; then
    $sudo apt-get update -qq
  else
    add_debian_source_entries
  fi
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/fetch.XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"  # apt's download user writes there
(cd "$work" && apt-get source -qq "ffmpeg=$version" > fetch.log 2>&1) ||
  { cat "$work/fetch.log" >&2; echo "fetch-ffmpeg-source.sh: apt-get source ffmpeg=$version failed" >&2; exit 1; }
unpacked=("$work"/ffmpeg-*/)
[[ ${#unpacked[@]} -eq 1 && -f ${unpacked[0]}/configure ]] ||
  { echo "fetch-ffmpeg-source.sh: no unpacked source in $work" >&2; exit 1; }
rm -rf "$dir"
mv "${unpacked[0]}" "$dir"
echo "$version" > "$dir/.debian-version"
echo "$dir"
