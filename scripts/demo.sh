#!/usr/bin/env bash
# Sets up, builds a Release binary, and on a fresh copy of the example script
# folder, outside the source tree, does what a user does: numbers the script,
# records a take for every line (here: stand-in takes made by a small
# program) and builds the sound, the subtitles and the timeline.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh run
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRN_TESTS=OFF > /dev/null
cmake --build build/release -j "$(nproc)" --target quorvane demo_takes
quorvane="$PWD/build/release/quorvane"
demo_takes="$PWD/build/release/demo_takes"

demo=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-demo.XXXXXX")
cp -R examples/demo/. "$demo/"
echo
echo "example script folder: $demo"

# Runs one step in the script folder (its sound folders are relative to it);
# exit code 2 ends the demo.
step() {
  echo
  echo "running: $*"
  echo
  local status=0
  (cd "$demo" && "$@") || status=$?
  if [ "$status" -eq 2 ]; then
    echo
    echo "stopped with an error (exit code 2)"
    exit 2
  fi
  echo "exit code: $status"
}

step "$quorvane" number 台本.txt
step "$demo_takes" 台本.txt voices
step "$quorvane" build 台本.txt --config quorvane.toml

echo
echo "numbered script:    $demo/台本.txt (its page: 台本.html)"
echo "voice takes:        $demo/voices/"
echo "stems:              $demo/tracks/dialogue.wav, bgm.wav, se.wav"
echo "mix:                $demo/full_dialogue.wav"
echo "timeline:           $demo/timeline/timeline.json, subtitles.srt, timeline.fcpxml"
echo "run log:            $demo/Process.log"
