#!/usr/bin/env bash
# Puts ffmpeg and ffprobe of release 6 or later behind two wrappers at a
# fixed place outside the checkout, /opt/quorvane-ffmpeg/bin, which the tests
# and the demo name. Debian 12 ships 5.1, which the tool refuses, so where no
# new enough ffmpeg is on the PATH, Debian 13's is installed into a private
# root beside the wrappers; nothing system-wide is replaced. A machine whose
# wrappers already answer with a new enough version skips all of it.
set -euo pipefail

prefix=/opt/quorvane-ffmpeg
bin="$prefix/bin"
root="$prefix/root"
suite=trixie

# The major release of `$1 -version` (a dated development build counts as
# its year), or nothing when the program does not run or says no version.
version_of() {
  local line token
  line=$("$1" -hide_banner -version 2>/dev/null | head -n 1) || return 0
  token=$(printf '%s\n' "$line" | awk '$2 == "version" { print $3 }')
  token=${token#n}
  if [[ $token =~ ^([0-9]{4})-[0-9]{2}-[0-9]{2}-git- ]]; then
    echo "${BASH_REMATCH[1]}"
  elif [[ $token =~ ^([0-9]+)\.[0-9]+ ]]; then
    echo "${BASH_REMATCH[1]}"
  fi
}

new_enough() {
  local v
  v=$(version_of "$1")
  [ -n "$v" ] && { [ "$v" -ge 2023 ] || { [ "$v" -ge 6 ] && [ "$v" -lt 1000 ]; }; }
}

# Writes the wrapper $1 whose body is $2, replacing the old one in one step.
write_wrapper() {
  local tmp="$bin/.$1.tmp"
  printf '#!/bin/sh\n%s\n' "$2" > "$tmp"
  chmod 755 "$tmp"
  mv -f "$tmp" "$bin/$1"
}

if new_enough "$bin/ffmpeg" && new_enough "$bin/ffprobe"; then
  echo "ffmpeg: $("$bin/ffmpeg" -hide_banner -version | head -n 1) ($bin)"
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" mkdir -p "$bin"
"${sudo_cmd[@]}" chown "$(id -u):$(id -g)" "$prefix" "$bin"

system_ffmpeg=$(command -v ffmpeg || true)
system_ffprobe=$(command -v ffprobe || true)
if [ -n "$system_ffmpeg" ] && [ -n "$system_ffprobe" ] && new_enough "$system_ffmpeg" && new_enough "$system_ffprobe"
then
  write_wrapper ffmpeg "exec '$system_ffmpeg' \"\$@\""
  write_wrapper ffprobe "exec '$system_ffprobe' \"\$@\""
else
  if [ ! -x "$root/usr/bin/ffmpeg" ] || [ ! -x "$root/usr/bin/ffprobe" ]; then
    if ! command -v debootstrap > /dev/null; then
      "${sudo_cmd[@]}" apt-get update -qq
      DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends debootstrap
    fi
    mirror=$(awk '/^URIs:/ { print $2; exit }' /etc/apt/sources.list.d/debian.sources 2> /dev/null || true)
    mirror=${mirror:-http://deb.debian.org/debian}
    echo "installing Debian's $suite ffmpeg into $root (a few minutes)"
    # Into a fresh folder first, so that a broken run leaves no half root.
    "${sudo_cmd[@]}" rm -rf "$root.tmp"
    "${sudo_cmd[@]}" debootstrap --variant=minbase --include=ffmpeg "$suite" "$root.tmp" "$mirror" > "$prefix/debootstrap.log"
    "${sudo_cmd[@]}" rm -rf "$root"
    "${sudo_cmd[@]}" mv "$root.tmp" "$root"
  fi
  loader=$(ls "$root"/usr/lib64/ld-linux-*.so.* "$root"/usr/lib/*-linux-gnu/ld-linux-*.so.* 2> /dev/null | head -n 1)
  [ -n "$loader" ] || { echo "no dynamic loader in $root" >&2; exit 1; }
  # Every folder of the root that holds shared libraries, so the programs
  # never pick up the host's older ones.
  folders=$(find "$root/usr/lib/$(uname -m)-linux-gnu" -name '*.so*' -printf '%h\n' | sort -u | paste -sd:)
  for tool in ffmpeg ffprobe; do
    write_wrapper "$tool" "exec '$loader' --library-path '$folders' '$root/usr/bin/$tool' \"\$@\""
  done
fi

for tool in ffmpeg ffprobe; do
  new_enough "$bin/$tool" || { echo "$bin/$tool is not ffmpeg 6 or later" >&2; exit 1; }
done
echo "ffmpeg: $("$bin/ffmpeg" -hide_banner -version | head -n 1) ($bin)"
