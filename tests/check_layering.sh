#!/usr/bin/env bash
# The rules of which part may reach which (docs/architecture.md), checked on the sources'
# includes and on what the shipped library links.
# Usage: check_layering.sh SOURCE_DIR LIBAMPLORALIB
set -uo pipefail
src=$1 shipped=$2
source "$src/tests/cli/checks.sh"

# quoted_includes FILE...: every "name" a file includes, one "file: name" a line.
quoted_includes() { grep -Ho '^#include "[^"]*"' "$@" | sed 's/#include "\(.*\)"/\1/'; }
engine_sources() { find "$src/engine" "$src/jni" -name '*.cpp' -o -name '*.h'; }

# The engine knows no FFmpeg and no JNI: only the three native methods' file sees jni.h.
no_ffmpeg_or_jni_in_engine() {
  ! engine_sources | xargs grep -lE '#include ["<](libav|libsw)' &&
    [[ $(engine_sources | xargs grep -lE '#include ["<]jni\.h[">]|JNIEnv') == "$src/jni/amplora_jni.cpp" ]]
}
check "the engine includes no FFmpeg header, and jni.h only in amplora_jni.cpp" no_ffmpeg_or_jni_in_engine

# The header family never decodes: of the codec interface it sees the MPEG tables alone, and
# it calls no decoder or demuxer.
header_family_never_decodes() {
  local family=("$src"/engine/mp3_header_analysis/*.{h,cpp})
  ! quoted_includes "${family[@]}" | grep -E ': codec/' | grep -v ': codec/mpeg_layer3\.h$' &&
    ! grep -lE '\b(smp123|saac|sflac|swma|swmf)[a-z]*_[a-z_]+\(' "${family[@]}"
}
check "the header family includes no codec call and makes none" header_family_never_decodes

# A support header, named as its users name it ("support/unique_fd.h").
is_support_header() { [[ $1 == support/* && -f $src/support/include/$1 ]]; }

# The support library sits below everything that links it: it includes nothing of ours but
# itself, so the tool, the codec library and the gain library share it without reaching each
# other through it.
support_includes_only_itself() {
  local sources
  mapfile -t sources < <(find "$src/support" -name '*.cpp' -o -name '*.h')
  [[ ${#sources[@]} -gt 0 ]] || return 1
  while IFS=: read -r file name; do
    is_support_header "$name" && continue
    echo "$file includes $name"
    return 1
  done < <(quoted_includes "${sources[@]}")
}
check "the support library includes only its own headers" support_includes_only_itself

# A codec library knows nothing of the engine: it includes the codec interface only.
codec_library_knows_no_engine() {
  local own
  while IFS=: read -r file name; do
    [[ $name == codec/* && -f $src/codec/interface/${name#codec/} ]] && continue
    is_support_header "$name" && continue
    own=$(find "$src/codec/ffmpeg" -name "$(basename "$name")" | head -1)
    [[ -n $own ]] && continue
    echo "$file includes $name"
    return 1
  done < <(quoted_includes $(find "$src/codec/ffmpeg" -name '*.cpp' -o -name '*.h'))
}
check "the codec library includes only the codec interface, support and its own headers" codec_library_knows_no_engine

# The tool reaches the library only through its public header and the guarded analysis (and
# the reasons that analysis hands back), besides its own headers (in any folder of the tool's),
# the support headers that need no FFmpeg (the tool links none), the gain library's entry and
# the gain policy, which the tool links directly and which needs no FFmpeg either.
tool_uses_public_doors_only() {
  while IFS=: read -r file name; do
    case $name in
      amplora/amplora.h | guarded_analysis.h | analysis_result.h) continue ;;
      support/ffmpeg_owners.h) ;;
      support/*) is_support_header "$name" && continue ;;
      # The gain library's interface: its entry table and the types the table names, with the
      # header-only identity of a file that the tool also takes (file_identity.h).
      gain_types.h | file_identity.h | gain_tags.h | song_meter.h | song_probe.h | loudness_curve.h)
        continue ;;
    esac
    [[ -n $(find "$src/tools/amplora" "$src/gain/entry" "$src/gain/policy" -name "$(basename "$name")") ]] &&
      continue
    echo "$file includes $name"
    return 1
  done < <(quoted_includes $(find "$src/tools/amplora" -name '*.cpp' -o -name '*.h'))
}
check "the tool includes only amplora.h, the guarded analysis and its own headers" tool_uses_public_doors_only

# The gain library stands on its own below the tool: it includes its own headers and support's,
# nothing of the tool, the engine or the codec library.
gain_includes_only_itself() {
  while IFS=: read -r file name; do
    is_support_header "$name" && continue
    [[ -n $(find "$src/gain" -name "$(basename "$name")" -name '*.h') ]] && continue
    echo "$file includes $name"
    return 1
  done < <(quoted_includes $(find "$src/gain" -name '*.cpp' -o -name '*.h'))
}
check "the gain library includes only its own and the support headers" gain_includes_only_itself

# The gain library is the tool's own: the engine includes none of it, and the shipped library
# needs none of it.
gain_stays_out_of_the_library() {
  local name
  while IFS=: read -r file name; do
    if [[ -n $(find "$src/gain" -name "$(basename "$name")" -name '*.h') ]]; then
      echo "$file includes $name"
      return 1
    fi
  done < <(quoted_includes $(engine_sources))
  ! readelf -d "$shipped" | grep -E 'NEEDED.*(gain|ebur128|libtag)'
}
check "libAmploraLib.so neither includes nor links the gain library" gain_stays_out_of_the_library

# MPEG Layer III knowledge has one home: no other source of the library or its codec library
# spells the rate tables.
one_home_for_mpeg_tables() {
  [[ $(grep -rlE '(44100, 48000, 32000|112, 128, 160, 192, 224, 256, 320)' "$src/engine" "$src/jni" "$src/codec" \
       "$src/tools" "$src/include") == "$src/codec/interface/mpeg_layer3.h" ]]
}
check "the MPEG rate tables are written in codec/interface/mpeg_layer3.h only" one_home_for_mpeg_tables
report_checks
