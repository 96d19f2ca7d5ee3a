#!/usr/bin/env bash
# Builds quorvane.exe for Windows on this Debian machine: the cross compiler
# and the static libraries come from scripts/windows-deps.sh (made once into
# /opt/quorvane-win, reused after). The program lands at
# build/windows-release/quorvane.exe: one file, nothing beside it but
# Windows' own DLLs. Beside it go demo_takes.exe, the example's stand-in
# takes, and THIRD-PARTY-NOTICES.txt, the notices of every library linked
# into the program.
set -euo pipefail
cd "$(dirname "$0")/.."

# The header-only libraries that the cross build takes from Debian's own
# packages come with the program's set-up.
bash scripts/setup.sh run
bash scripts/windows-deps.sh
out=build/windows-release
cmake -S . -B "$out" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/windows-cross.cmake \
  -DCMAKE_BUILD_TYPE=Release -DQRN_TESTS=OFF > /dev/null
cmake --build "$out" -j "${QRN_WIN_JOBS:-$(nproc)}" --target quorvane demo_takes
bash scripts/windows-notices.sh "$out/THIRD-PARTY-NOTICES.txt" "$out/quorvane.exe.map"
echo "built: $PWD/$out/quorvane.exe"
echo "beside it: $PWD/$out/demo_takes.exe, $PWD/$out/THIRD-PARTY-NOTICES.txt"
