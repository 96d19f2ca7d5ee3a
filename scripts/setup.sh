#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; skips what is there.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config git
  clang-19 libclang-rt-19-dev
  libfmt-dev nlohmann-json3-dev libcli11-dev libtomlplusplus-dev libre2-dev libicu-dev libssl-dev
  libflac-dev libsoxr-dev libkissfft-dev libcurl4-openssl-dev libboost1.74-dev
  libfreetype-dev libharfbuzz-dev libcairo2-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-noto-cjk fonts-ipaexfont-gothic fonts-dejavu-core libebur128-dev libsndfile1-dev sndfile-programs
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
bash "$(dirname "$0")/ffmpeg.sh"
