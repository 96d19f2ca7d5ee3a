# shellcheck shell=bash
# The Debian packages that the Windows builds need: the mingw-w64 cross
# toolchain (posix threads), Wine, and the tools of the libraries' own
# builds. scripts/setup.sh installs them with the rest of the tests' packages
# in one go; each Windows script still installs what it misses when run alone.
# shellcheck disable=SC2034 # used by the scripts that source this
windows_library_packages=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  libz-mingw-w64-dev wine64 wine
  cmake ninja-build meson pkg-config autoconf automake libtool make dpkg-dev xz-utils
  g++ python3 perl unicode-data libboost1.74-dev icu-devtools
)
# shellcheck disable=SC2034
windows_ffmpeg_packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  libz-mingw-w64-dev nasm pkg-config make perl dpkg-dev xz-utils
)
