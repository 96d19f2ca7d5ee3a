#!/usr/bin/env bash
# Sets up, builds a Release binary, and on a fresh copy of the example script
# folder, outside the source tree, does what a user does: numbers the script,
# records a take for every line (here: stand-in takes made by a small
# program), builds the sound, the subtitles and the timeline, puts pictures
# and clips for the cuts into tracks/ (here: made by ffmpeg) and renders the
# video.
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

# Stand-ins for the materials a user would draw or film: a PNG, a clip that
# loops, a clip that holds its last frame, a JPEG, another PNG, and for the
# last cut nothing, so that the default image shows.
ffmpeg=/opt/quorvane-ffmpeg/bin/ffmpeg
material() {
  local name=$1 source=$2
  shift 2
  "$ffmpeg" -nostdin -hide_banner -v error -y -f lavfi -i "$source" "$@" "$demo/$name"
}
mkdir -p "$demo/tracks"
material tracks/S01.png "gradients=s=1280x720:c0=0x06122e:c1=0x1d4e89:x0=0:y0=0:x1=0:y1=720" -frames:v 1
material tracks/S01_C02.mp4 "testsrc2=s=640x360:r=30" -t 2 -c:v libx264 -preset veryfast -pix_fmt yuv420p
material tracks/S02.mp4 "testsrc=s=640x360:r=30" -t 1 -c:v libx264 -preset veryfast -pix_fmt yuv420p
material tracks/S02_C02.jpg "gradients=s=960x720:c0=0x2b1d0e:c1=0xe0a040" -frames:v 1
material tracks/S03.png "gradients=s=1280x720:c0=0xf7a35c:c1=0x5c8df7:x0=0:y0=0:x1=0:y1=720" -frames:v 1
material default.png "color=c=0x303040:s=1280x720" -frames:v 1
cat >> "$demo/quorvane.toml" <<TOML

[render]
width = 1280
height = 720
preset = "veryfast"
jobs = 2
default_image = "default.png"
ffmpeg = "$ffmpeg"
ffprobe = "/opt/quorvane-ffmpeg/bin/ffprobe"
TOML

step "$quorvane" render 台本.txt --config quorvane.toml

echo
echo "numbered script:    $demo/台本.txt (its page: 台本.html)"
echo "voice takes:        $demo/voices/"
echo "stems:              $demo/tracks/dialogue.wav, bgm.wav, se.wav"
echo "mix:                $demo/full_dialogue.wav"
echo "timeline:           $demo/timeline/timeline.json, subtitles.srt, timeline.fcpxml"
echo "materials:          $demo/tracks/ (S01.png, S01_C02.mp4, S02.mp4, S02_C02.jpg, S03.png), default.png"
echo "video:              $demo/output.mp4"
echo "run log:            $demo/Process.log"
