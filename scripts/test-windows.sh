#!/usr/bin/env bash
# Builds for Windows with the cross toolchain (scripts/windows-deps.sh makes
# or reuses the libraries) and runs the test programs under Wine, in a fresh
# Wine prefix of a temporary folder that goes away afterwards. ctest's output
# is kept in build/windows/ctest.log for scripts/test.sh to count.
#
# For now this is the OS layer's own tests (with test children of ours for
# captured children and for engine jobs), the engines' Windows tests, the
# libraries base, script, config, timeline, audio, export, render, build,
# video (with ffmpeg.exe and ffprobe.exe of scripts/windows-ffmpeg.sh), the
# editor's server and the command line, and the program itself: `number`;
# build, prompts and render of the example with the test engine server and
# ffmpeg for Windows (tests/e2e/windows); the example rendered by it and by
# the Linux program and compared; and its editor served to the Linux Chromium.
#
# `build` stops before the tests and `tests` starts at them, for
# scripts/test.sh, which builds for Windows beside its Linux stages, has done
# the set-up and names its own Linux programs in $QRN_HOST_PROGRAMS.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source-path=SCRIPTDIR source=build-common.sh
source scripts/build-common.sh
use_ccache

phase=${1:-all}
case "$phase" in
  all | build | tests) ;;
  *) echo "usage: $0 [all|build|tests]" >&2; exit 2 ;;
esac
jobs=${QRN_WIN_JOBS:-$(nproc)}
build=build/windows

# The Linux programs that the tests of the whole Windows program compare with
# and make their takes with: those of the ASAN tree when it is built, else a
# small Release tree of their own.
host_programs=${QRN_HOST_PROGRAMS:-$PWD/build/asan}
host_build() {
  cmake -S . -B build/host -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRN_TESTS=OFF "${ccache_options[@]}" > /dev/null
  cmake --build build/host -j "$jobs" --target quorvane demo_takes
}
own_host=no
if [ -z "${QRN_HOST_PROGRAMS:-}" ] && { [ ! -x "$host_programs/quorvane" ] || [ ! -x "$host_programs/demo_takes" ]; }
then
  own_host=yes
  host_programs=$PWD/build/host
fi

windows_build() {
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-cross.cmake \
    -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DCMAKE_CXX_FLAGS=-Werror "${ccache_options[@]}" \
    -DQRN_HOST_QUORVANE="$host_programs/quorvane" -DQRN_HOST_DEMO_TAKES="$host_programs/demo_takes" > /dev/null
  cmake --build "$build" -j "$jobs"
}
if [ "$phase" != tests ]; then
  [ -n "${QRN_HOST_PROGRAMS:-}" ] || bash scripts/setup.sh test
  # The libraries, and ffmpeg.exe and ffprobe.exe for the render and editor
  # tests; seconds when they are made already.
  stage "Windows prefixes" bash scripts/windows-prefixes.sh build
  [ "$own_host" = no ] || stage "Linux programs for the comparisons" host_build
  stage "Windows build" windows_build
fi
[ "$phase" != build ] || exit 0

WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-wine.XXXXXX")
export WINEPREFIX
stop_wine() {
  /usr/lib/wine/wineserver64 -k 2> /dev/null || true
  rm -rf "$WINEPREFIX"
}
trap stop_wine EXIT
windows_tests() {
  # One Wine server for the whole run, so that each test program starts fast.
  /usr/lib/wine/wineserver64 -p
  scripts/wine-run.sh wineboot.exe --init > /dev/null 2>&1
  ctest --test-dir "$build" -j "$jobs" --output-on-failure --timeout 600 | tee "$build/ctest.log"
}
stage "Windows tests under Wine" windows_tests
