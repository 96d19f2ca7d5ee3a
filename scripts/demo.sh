#!/usr/bin/env bash
# Sets up, builds a Release binary and numbers a fresh copy of the example
# script folder, outside the source tree, as a user would.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQRN_TESTS=OFF > /dev/null
cmake --build build/release -j "$(nproc)" --target quorvane
quorvane="$PWD/build/release/quorvane"

demo=$(mktemp -d "${TMPDIR:-/tmp}/quorvane-demo.XXXXXX")
cp -R examples/demo/. "$demo/"
echo
echo "example script folder: $demo"
echo "running: quorvane number 台本.txt"
echo

# The script's sound folders are relative, so the run starts in its folder.
status=0
(cd "$demo" && "$quorvane" number 台本.txt) || status=$?

echo
if [ "$status" -eq 2 ]; then
  echo "quorvane number stopped with an error (exit code 2)"
  exit 2
fi
echo "exit code: $status"
echo "numbered script:  $demo/台本.txt"
echo "script page:      $demo/台本.html"
echo "ID record:        $demo/台本.ids"
echo "previous script:  $demo/台本.bak"
