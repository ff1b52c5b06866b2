#!/usr/bin/env bash
# Makes the songs the sparse-decoding accuracy bench walks: 4 minutes of a music-like signal
# (a chord whose voices swell and fade, a vibrato lead, decaying noise hits on a beat, and a
# loudness that moves between quiet and loud passages; the beat, 129.4 per minute, falls on no
# fixed place in the sampled frames, as a song's beat would not), encoded as MP3 in the bit-rate modes,
# channel modes and sample rates that matter, as AAC and HE-AAC, as WMA v1 and v2, and as FLAC.
# Usage: make_bench_songs.sh OUTDIR. Songs already there are kept.
set -euo pipefail

out=${1:?usage: make_bench_songs.sh OUTDIR}
mkdir -p "$out"
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }

seconds=240
# Commas inside the expressions are escaped for the filter graph.
section='(0.35+0.3*sin(2*PI*t/47)*sin(2*PI*t/47)+0.2*gt(mod(t\,60)\,40))'
chord='(0.30*(0.6+0.4*sin(2*PI*0.13*t))*sin(2*PI*220*t)+0.22*(0.5+0.5*sin(2*PI*0.07*t+1))*sin(2*PI*277.2*t)+0.18*sin(2*PI*329.6*t)*(0.5+0.5*cos(2*PI*0.05*t)))'
lead='(0.25*(0.5+0.5*sin(2*PI*0.21*t))*sin(2*PI*(660+40*sin(2*PI*0.9*t))*t))'
beat='(0.35*exp(-14*mod(t\,0.4637))*(2*random(0)-1))'
bass='(0.25*exp(-4*mod(t\,0.9274))*sin(2*PI*55*t))'
left="${section}*(${chord}+${lead}+${beat}+${bass})"
right="${section}*(${chord}+0.7*${lead}+${beat}*0.8+${bass})"

master() { # rate channels -> master wav path
  local wav="$out/master_$1_$2.wav"
  [[ -f $wav ]] || ff -f lavfi -i "aevalsrc=${left}|${right}:s=$1:d=${seconds}" -ac "$2" -c:a pcm_s16le "$wav"
  echo "$wav"
}

song() { # name rate channels encoder-args...
  local name=$1 rate=$2 channels=$3; shift 3
  [[ -f $out/$name ]] && return
  ff -i "$(master "$rate" "$channels")" "$@" "$out/$name"
}

# MP3 songs are named MASTER__ENCODING: the bench compares the encodings of one master.
for kbps in 32 48 64 96 128 192 320; do
  song "stereo44__cbr${kbps}.mp3" 44100 2 -c:a libmp3lame -b:a ${kbps}k
  song "mono44__cbr${kbps}.mp3" 44100 1 -c:a libmp3lame -b:a ${kbps}k
done
for q in 0 4 9; do
  song "stereo44__vbr_v${q}.mp3" 44100 2 -c:a libmp3lame -q:a $q
done
# FFmpeg's encoder cannot set the protection bit; the lame tool can.
if [[ ! -f $out/mono44__cbr64_crc.mp3 ]]; then
  if command -v lame > /dev/null; then
    lame --quiet -p -b 64 -m m "$(master 44100 1)" "$out/mono44__cbr64_crc.mp3"
  else
    echo "no lame tool: the CRC-protected song is left out" >&2
  fi
fi
song stereo22__mpeg2_cbr32.mp3 22050 2 -c:a libmp3lame -b:a 32k
song stereo22__mpeg2_cbr64.mp3 22050 2 -c:a libmp3lame -b:a 64k
song stereo16__mpeg2_cbr32.mp3 16000 2 -c:a libmp3lame -b:a 32k
song stereo16__mpeg2_cbr64.mp3 16000 2 -c:a libmp3lame -b:a 64k
song aac_mono_64k.aac 44100 1 -c:a aac -b:a 64k
song aac_128k.aac 44100 2 -c:a aac -b:a 128k
# HE-AAC: FFmpeg's encoder makes only AAC-LC, so the core is encoded at 22050 Hz (without its
# fill element) and adts_add_sbr.py adds band replication to every frame; v2 puts parametric
# stereo on a mono core, and 5.1 is put together from four element streams (the LFE a 120 Hz
# low-pass of the mono master). At 32 kbit/s mono the encoder fills many bands with noise
# substitution, whose noise no decode of a lone frame can match: those songs come also without it.
he_aac() { # name [--ps] [--no-pns] part... (a part is a core: channels:kbit/s[:filter])
  local name=$1; shift
  [[ -f $out/$name ]] && return
  local args=() cores=() coder=() n=0
  for part in "$@"; do
    if [[ $part == --ps ]]; then args+=(--ps); continue; fi
    if [[ $part == --no-pns ]]; then coder+=(-aac_pns 0); continue; fi
    IFS=: read -r channels kbps filter <<< "$part"
    local core="$out/core_${n}_$name"
    ff -i "$(master 22050 "$channels")" ${filter:+-af "$filter"} -c:a aac -b:a "${kbps}k" \
       "${coder[@]}" -flags +bitexact "$core"
    cores+=("$core")
    n=$((n + 1))
  done
  python3 "$(dirname "$0")/../tests/fixtures/adts_add_sbr.py" "${args[@]}" "$out/$name" "${cores[@]}"
  rm -f "${cores[@]}"
}
he_aac he_aac_mono_32k.aac 1:32
he_aac he_aac_mono_32k_nopns.aac --no-pns 1:32
he_aac he_aac_48k.aac 2:48
he_aac he_aac_v2_32k.aac --ps 1:32
he_aac he_aac_v2_32k_nopns.aac --ps --no-pns 1:32
he_aac he_aac_5.1_160k.aac 1:32 2:48 2:48 1:16:lowpass=f=120
song wma_v1_mono_64k.wma 44100 1 -c:a wmav1 -b:a 64k
song wma_v1_128k.wma 44100 2 -c:a wmav1 -b:a 128k
song wma_v2_mono_64k.wma 44100 1 -c:a wmav2 -b:a 64k
song wma_v2_128k.wma 44100 2 -c:a wmav2 -b:a 128k
song flac_16.flac 44100 2 -c:a flac -sample_fmt s16
song flac_24.flac 44100 2 -c:a flac -sample_fmt s32 -bits_per_raw_sample 24
# The formats only the gain measurement reads, named gain_* with extensions no other bench takes:
# MP4 (AAC and ALAC), Ogg (Vorbis and Opus), WAV and AIFF of the stereo and mono masters.
for master in "stereo44 44100 2" "mono44 44100 1"; do
  read -r tag rate channels <<< "$master"
  song "gain_${tag}__aac.m4a" "$rate" "$channels" -c:a aac -b:a 128k
  song "gain_${tag}__alac.m4a" "$rate" "$channels" -c:a alac
  song "gain_${tag}__vorbis.ogg" "$rate" "$channels" -c:a libvorbis -q:a 4
  song "gain_${tag}__opus.opus" "$rate" "$channels" -c:a libopus -b:a 96k
  song "gain_${tag}__pcm.wav" "$rate" "$channels" -c:a pcm_s16le
  song "gain_${tag}__pcm.aiff" "$rate" "$channels" -c:a pcm_s16be
done
# Songs of other shapes for the sampled gain measurement: a long crescendo from a quiet opening,
# a quiet song with a few loud passages, and one whose level jumps every few seconds.
shaped() { # name section-expression encoder-args...
  local name=$1 shape=$2; shift 2
  [[ -f $out/$name ]] && return
  ff -f lavfi -i "aevalsrc=(${shape})*(${chord}+${lead}+${beat}+${bass})|(${shape})*(${chord}+0.7*${lead}+${beat}*0.8+${bass}):s=44100:d=${seconds}" "$@" "$out/$name"
}
crescendo='(0.03+0.97*t/240)'
bursts='(0.08+0.82*gt(mod(t\,71)\,58))'
steps='(0.1+0.8*gt(sin(2*PI*t/7.3)\,0.3))'
for shape in crescendo bursts steps; do
  shaped "gain_${shape}__vorbis.ogg" "${!shape}" -c:a libvorbis -q:a 4
  shaped "gain_${shape}__aac.m4a" "${!shape}" -c:a aac -b:a 128k
  shaped "gain_${shape}__opus.opus" "${!shape}" -c:a libopus -b:a 96k
done
rm -f "$out"/master_*.wav
ls "$out"
