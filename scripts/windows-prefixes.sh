#!/usr/bin/env bash
# Makes or reuses both prefixes of the Windows build side by side: the
# libraries (scripts/windows-deps.sh) and ffmpeg.exe and ffprobe.exe for the
# tests (scripts/windows-ffmpeg.sh). Each writes its own log into the
# folder $1 (build by default), shown when it fails.
set -euo pipefail
cd "$(dirname "$0")/.."
logs=${1:-build}
mkdir -p "$logs"

bash scripts/windows-deps.sh > "$logs/windows-deps.log" 2>&1 &
deps=$!
bash scripts/windows-ffmpeg.sh > "$logs/windows-ffmpeg.log" 2>&1 &
ffmpeg=$!
status=0
for job in "deps:$deps" "ffmpeg:$ffmpeg"; do
  if wait "${job#*:}"; then
    tail -n 1 "$logs/windows-${job%%:*}.log"
  else
    cat "$logs/windows-${job%%:*}.log" >&2
    status=1
  fi
done
exit "$status"
