#!/usr/bin/env bash
# Installs what a fresh Debian machine lacks to build and test Amplora (needs root or sudo).
set -euo pipefail

packages=(cmake make g++ pkg-config libgtest-dev libgmock-dev android-liblog-dev
          libavcodec-dev libavformat-dev libavutil-dev libswresample-dev ffmpeg
          openjdk-17-jdk-headless g++-multilib lame)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

sudo=""
[[ $(id -u) -ne 0 ]] && sudo=sudo
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
