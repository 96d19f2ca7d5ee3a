#!/usr/bin/env bash
# Builds ffmpeg.exe and ffprobe.exe 7.1 for Windows, for the tests under
# Wine, from Debian 13 (trixie)'s source packages of x264 and ffmpeg, with
# Debian 12's mingw-w64 cross compiler (posix threads), into a prefix outside
# the checkout, /opt/quorvane-win-ffmpeg (or $QRN_WIN_FFMPEG_PREFIX). The
# programs are static: they need no DLL but Windows' own.
#
# Keyed as scripts/windows-deps.sh keys its libraries (recipe, source
# version, toolchain, what it builds on); an unchanged prefix is not written
# to, so a second run costs seconds and any user may run it.
#
# Heavy steps run with $QRN_WIN_JOBS jobs (every core).
set -euo pipefail

prefix=${QRN_WIN_FFMPEG_PREFIX:-/opt/quorvane-win-ffmpeg}
jobs=${QRN_WIN_JOBS:-$(nproc)}
parallel=1
host=x86_64-w64-mingw32
repo=$(cd "$(dirname "$0")/.." && pwd)
started=$SECONDS

# shellcheck source-path=SCRIPTDIR source=windows-common.sh
source "$repo/scripts/windows-common.sh"

# shellcheck source-path=SCRIPTDIR source=windows-packages.sh
source "$repo/scripts/windows-packages.sh"
apt_packages=("${windows_ffmpeg_packages[@]}")
# Debian 12's source lines stay as windows-deps.sh writes them; Debian 13's
# go beside them.
src_sources=/etc/apt/sources.list.d/quorvane-src-trixie.sources
release=trixie

# In build order: name here, Debian source package, what it builds on.
programs=(x264:x264 ffmpeg:ffmpeg)
declare -A deps=([ffmpeg]=x264)

# The library only, 8-bit, with its own Windows threads.
build_x264() {
  CC=$host-gcc-posix ./configure --host=$host --cross-prefix=$host- --prefix="$prefix" --enable-static \
    --disable-cli --bit-depth=8 --disable-opencl --disable-avs --disable-swscale --disable-lavf --disable-ffms \
    --disable-gpac --disable-lsmash --disable-bashcompletion
  make -j "$jobs"
  make install-lib-static
}

# Only what the tool's command lines and the Windows tests' own use; a test
# that reaches for a missing part fails, so the suite checks this list.
# Nothing is found on the build machine by chance (no autodetection), so only
# x264 and zlib (Debian's mingw package) come from outside.
build_ffmpeg() {
  local parts=(
    --enable-indev=lavfi
    --enable-protocol=file,pipe
    # Materials, the cuts and the output, the overlays' lists, the mix; raw
    # H.264 for the test of a clip that is not what its name says.
    --enable-demuxer=mov,matroska,concat,image_png_pipe,image_jpeg_pipe,wav,h264
    --enable-muxer=mp4,mov,ipod,matroska,h264,image2,image2pipe,rawvideo,pcm_f32le
    # VP9 and ProRes: the editor test's clips, cut and probed under Wine.
    --enable-decoder=h264,aac,png,mjpeg,prores,vp9,pcm_s24le,pcm_f32le,pcm_s16le,wrapped_avframe
    --enable-encoder=libx264,aac,png,mjpeg,rawvideo,pcm_f32le
    --enable-parser=h264,aac,png,mjpeg,vp9
    --enable-bsf=h264_mp4toannexb,aac_adtstoasc,vp9_superframe,vp9_superframe_split
    # The tests' sources, the tool's graphs, the tests' graphs, and what
    # ffmpeg inserts by itself.
    --enable-filter=color,testsrc,testsrc2,gradients,sine
    --enable-filter=setpts,fps,scale,crop,pad,setsar,format,tpad,loop,settb,trim,overlay
    --enable-filter=geq,drawbox
    --enable-filter=null,anull,aformat,aresample
  )
  ./configure --prefix="$prefix" --arch=x86_64 --target-os=mingw32 --cross-prefix=$host- \
    --cc=$host-gcc-posix --cxx=$host-g++-posix --pkg-config="$prefix/bin/$host-pkg-config" \
    --enable-static --disable-shared --extra-ldflags=-static --disable-autodetect --enable-w32threads \
    --enable-zlib --enable-gpl --enable-libx264 --disable-doc --disable-ffplay --disable-everything \
    "${parts[@]}"
  make -j "$jobs"
  # Nothing beside the programs but Windows' own DLLs.
  if $host-objdump -p ffmpeg.exe ffprobe.exe | grep -i 'DLL Name: *\(lib\|zlib\|avcodec\|x264\)'; then
    echo "the programs need DLLs of their own" >&2
    return 1
  fi
  make install-progs
}

toolchain_key() {
  {
    dpkg-query -W -f='${Package} ${Version}\n' gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev \
      binutils-mingw-w64-x86-64 libz-mingw-w64-dev nasm
    declare -f write_helpers build_library save_notices
  } | sha256sum | cut -c1-16
}

# Builds one stale entry "name:package" (for build_stale).
build_entry() {
  local name=${1%%:*} pkg=${1#*:}
  # shellcheck disable=SC2086 # the versions are words
  build_library "$name" "$pkg" "${keys[$name]}" ${versions[$pkg]}
}

main() {
  install_packages "$release:$src_sources"
  declare -A versions keys
  local pkg v entry name newest base stale=() names=()
  for entry in "${programs[@]}"; do names+=("${entry#*:}"); done
  while read -r pkg v; do versions[$pkg]+="$v "; done < <(release_versions "$release" "${names[@]}")
  base=$(toolchain_key)
  for entry in "${programs[@]}"; do
    pkg=${entry#*:}
    newest=${versions[$pkg]:-}
    newest=${newest%% *}
    [ -n "$newest" ] || { echo "windows: no source package $pkg in $release's index" >&2; exit 1; }
    key_entry "$entry" "$newest" "$base"
  done
  if ((${#stale[@]} == 0)); then
    echo "windows: ffmpeg ready in $prefix/bin (all up to date)"
    return 0
  fi
  prepare_prefix
  build_stale
  echo "windows: ffmpeg ready in $prefix/bin ($((SECONDS - started)) s)"
}

main "$@"
