#!/usr/bin/env bash
# Installs the Debian packages the tool needs, skipping what is there:
#   bash scripts/setup.sh        what building and running the program needs
#   bash scripts/setup.sh test   that, and what the tests, the fuzzing, the
#                                benchmarks and the Windows build need
# and then ffmpeg 6 or later (scripts/ffmpeg.sh) and, for the tests, node 20
# or later (scripts/node.sh) with the page tests' modules. A second word,
# `packages` or `ffmpeg`, does only the packages (with node) or only ffmpeg,
# so that scripts/test.sh fetches ffmpeg while the tool compiles.
set -euo pipefail

run_packages=(
  g++ cmake ninja-build pkg-config
  libfmt-dev nlohmann-json3-dev libcli11-dev libtomlplusplus-dev libre2-dev libicu-dev libssl-dev
  libflac-dev libsoxr-dev libkissfft-dev libcurl4-openssl-dev libboost1.74-dev
  libfreetype-dev libharfbuzz-dev libcairo2-dev libpng-dev
  fonts-noto-cjk debootstrap
)
test_packages=(
  git ccache clang-19 libclang-rt-19-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipaexfont-gothic fonts-dejavu-core libebur128-dev libsndfile1-dev sndfile-programs libxml2-utils
  chromium
)

usage() { echo "usage: $0 [run|test] [packages|ffmpeg]" >&2; exit 2; }
# shellcheck source-path=SCRIPTDIR source=windows-packages.sh
source "$(dirname "$0")/windows-packages.sh"
case "${1:-run}" in
  run) packages=("${run_packages[@]}") ;;
  test)
    packages=("${run_packages[@]}" "${test_packages[@]}" "${windows_library_packages[@]}"
      "${windows_ffmpeg_packages[@]}")
    ;;
  *) usage ;;
esac
part=${2:-all}
case "$part" in
  all | packages) ;;
  ffmpeg) exec bash "$(dirname "$0")/ffmpeg.sh" ;;
  *) usage ;;
esac

missing=()
# node may come from another package than Debian's, which then has npm built in.
if [ "${1:-run}" = test ]; then
  command -v node > /dev/null || missing+=(nodejs)
  command -v npm > /dev/null || missing+=(npm)
fi
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  # Without dpkg's sync after every file: it is most of a fresh machine's
  # set-up, and a set-up cut short is run again.
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends \
    -o Dpkg::Options::=--force-unsafe-io "${missing[@]}"
fi
[ "$part" = packages ] || bash "$(dirname "$0")/ffmpeg.sh"
[ "${1:-run}" != test ] || bash "$(dirname "$0")/node.sh"

# The browser tests drive Debian's chromium through playwright-core, pinned in
# the lock file; nothing may download a browser of its own.
if [ "${1:-run}" = test ]; then
  page_tests="$(dirname "$0")/../tests/page"
  if ! (cd "$page_tests" && node -e '
    const want = require("./package.json").devDependencies["playwright-core"];
    process.exit(require("./node_modules/playwright-core/package.json").version === want ? 0 : 1);
  ' 2> /dev/null); then
    (cd "$page_tests" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund --ignore-scripts)
  fi
fi
