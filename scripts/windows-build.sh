#!/usr/bin/env bash
# Builds quorvane.exe for Windows on this Debian machine: the cross compiler
# and the static libraries come from scripts/windows-deps.sh (made once into
# /opt/quorvane-win, reused after). The program lands at
# build/windows-release/quorvane.exe: one file, nothing beside it but
# Windows' own DLLs.
set -euo pipefail
cd "$(dirname "$0")/.."

# The header-only libraries that the cross build takes from Debian's own
# packages come with the program's set-up.
bash scripts/setup.sh run
bash scripts/windows-deps.sh
cmake -S . -B build/windows-release -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-cross.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQRN_TESTS=OFF > /dev/null
cmake --build build/windows-release -j "${QRN_WIN_JOBS:-$(nproc)}" --target quorvane
echo "built: $PWD/build/windows-release/quorvane.exe"
