#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# every test, runs each fuzz target for a while from its seed corpus, and
# runs the Windows build's tests under Wine. After the set-up, the Linux
# build goes in front, and behind it ffmpeg for the tests and the Windows
# chain: the Windows prefixes (libraries, and ffmpeg for Windows) and the
# Windows build. Once the Linux build is done, the Linux tests run beside the
# fuzz build and its fuzzing; the tests under Wine, which compare with the
# Linux build's programs, follow the Linux tests. The fuzz and Windows chains
# write build/fuzz-chain.log and build/windows-chain.log. Every build tree
# compiles through ccache. Each stage's time is printed as it ends (those of
# the other chains when they are waited for) and again in a table before the
# closing line.
set -euo pipefail
cd "$(dirname "$0")/.."
# shellcheck source-path=SCRIPTDIR source=build-common.sh
source scripts/build-common.sh

started=$SECONDS
mkdir -p build
export QRN_STAGE_LOG=$PWD/build/stage-times
: > "$QRN_STAGE_LOG"
jobs=$(nproc)
fuzz_seconds=${QRN_FUZZ_SECONDS:-60}
use_ccache

rm -f build/asan/.tested build/windows/ctest.log build/fuzz/results
stage "set-up" bash scripts/setup.sh test packages
# Debian 13's ffmpeg comes while the tool compiles; the tests wait for it.
stage "ffmpeg for the tests (beside the build)" bash scripts/setup.sh test ffmpeg > build/ffmpeg-setup.log 2>&1 &
ffmpeg_setup=$!

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QRN_HOST_PROGRAMS=$PWD/build/asan
# The tests under Wine compare with the Linux build's programs, and start
# once the Linux tests are done: side by side with them, Wine at times
# failed to start a test program.
windows_chain() {
  bash scripts/test-windows.sh build || return
  until [ -e build/asan/.tested ]; do sleep 2; done
  bash scripts/test-windows.sh tests
}
windows_chain > build/windows-chain.log 2>&1 &
windows_chain=$!
fuzz_chain=
# Nothing of the run outlives it when it stops early.
trap 'kill_tree "$ffmpeg_setup"; kill_tree "$windows_chain"; [ -z "$fuzz_chain" ] || kill_tree "$fuzz_chain"' EXIT

# Line tables are all the sanitizers' and libFuzzer's reports need, and full
# debug information is a quarter of the compile time.
linux_build() {
  cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRN_SANITIZE=ON -DQRN_BENCH=ON \
    -DCMAKE_CXX_FLAGS="-O1 -Werror" -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    "${ccache_options[@]}" > /dev/null
  cmake --build build/asan -j "$jobs"
}
stage "Linux build (ASAN)" linux_build

fuzz_build() {
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRN_FUZZ=ON \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
    -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 "${ccache_options[@]}" > /dev/null
  cmake --build build/fuzz -j "$jobs" --target fuzz_all
}
# The fuzz targets run side by side; a crash in any fails the run.
fuzz_targets() {
  local target name seeds work dirs pids=() names=() i
  for target in build/fuzz/tests/fuzz/*_fuzz; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    seeds="tests/fuzz/corpus/${name%_fuzz}"
    work="build/fuzz/corpus/${name%_fuzz}"
    mkdir -p "$work" "build/fuzz/artifacts"
    dirs=("$work")
    [ -d "$seeds" ] && dirs+=("$seeds")
    "$target" -max_total_time="$fuzz_seconds" -rss_limit_mb=4096 -max_len=65536 -timeout=30 \
      -artifact_prefix="build/fuzz/artifacts/${name}-" "${dirs[@]}" \
      > "build/fuzz/${name}.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  : > build/fuzz/results
  for i in "${!pids[@]}"; do
    if wait "${pids[$i]}"; then
      echo "fuzz ${names[$i]}: clean ($(grep -o 'Done [0-9]* runs' "build/fuzz/${names[$i]}.log" | tail -1))"
      echo clean >> build/fuzz/results
    else
      echo "fuzz ${names[$i]}: FAILED"
      tail -40 "build/fuzz/${names[$i]}.log"
      echo failed >> build/fuzz/results
    fi
  done
}
fuzz_chain() {
  stage "fuzz build (beside the tests)" fuzz_build
  stage "fuzzing (${fuzz_seconds} s a target, beside the tests)" fuzz_targets
}
fuzz_chain > build/fuzz-chain.log 2>&1 &
fuzz_chain=$!

if ! wait "$ffmpeg_setup"; then
  cat build/ffmpeg-setup.log >&2
  exit 1
fi
grep '^== ' build/ffmpeg-setup.log
# A failing test does not end the run here: the other chains still run, and
# the closing line counts them all.
linux_tests() {
  ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 600 | tee build/asan/ctest.log
}
ctest_status=0
stage "Linux tests" linux_tests || ctest_status=$?
touch build/asan/.tested

fuzz_clean=0 fuzz_failed=0
if wait "$fuzz_chain" && [ -f build/fuzz/results ]; then
  grep '^== \|^fuzz ' build/fuzz-chain.log
  fuzz_clean=$(grep -c '^clean$' build/fuzz/results || true)
  fuzz_failed=$(grep -c '^failed$' build/fuzz/results || true)
else
  tail -n 80 build/fuzz-chain.log
  echo "the fuzz build or its fuzzing failed; counted as one failure"
  fuzz_failed=1
fi

# What ctest ran, from its summary "P% tests passed, F tests failed out of T"
# (T leaves disabled tests out, counts skipped ones as passed) and from the
# list after "The following tests did not run:", one line per skipped or
# disabled test. Prints: total, failed, skipped, disabled.
count_tests() {
  awk '
    /^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+[[:space:]]*$/ { failed = $4; total = $NF; summary = 1 }
    /^The following tests did not run:/ { listing = 1; next }
    listing && /^[[:space:]]+[0-9]+ - / { if ($NF == "(Disabled)") disabled++; else skipped++; next }
    { listing = 0 }
    END { if (!summary) exit 1; print total, failed, skipped + 0, disabled + 0 }
  ' "$1"
}
tests_passed=0 tests_skipped=0 tests_failed=0
if counts=$(count_tests build/asan/ctest.log); then
  read -r total tests_failed skipped disabled <<< "$counts"
  tests_passed=$((total - tests_failed - skipped))
  tests_skipped=$((skipped + disabled))
else
  echo "ctest gave no summary; counted as one failure"
  tests_failed=1
fi
if [ "$ctest_status" -ne 0 ] && [ "$tests_failed" -eq 0 ]; then
  echo "ctest failed (exit status $ctest_status) without naming a failed test; counted as one failure"
  tests_failed=1
fi

# The Windows build's tests under Wine, counted with the rest. Their whole
# output is shown when one failed, else ctest's summary.
windows_status=0
wait "$windows_chain" || windows_status=$?
grep '^== ' build/windows-chain.log || true
if counts=$(count_tests build/windows/ctest.log 2> /dev/null); then
  read -r total failed skipped disabled <<< "$counts"
  if [ "$failed" -eq 0 ]; then
    sed -n '/^[0-9]*% tests passed/,$p' build/windows/ctest.log
  else
    cat build/windows/ctest.log
  fi
  tests_passed=$((tests_passed + total - failed - skipped))
  tests_skipped=$((tests_skipped + skipped + disabled))
  tests_failed=$((tests_failed + failed))
  if [ "$windows_status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    echo "the Windows tests failed (exit status $windows_status) without naming a failed test; counted as one failure"
    tests_failed=$((tests_failed + 1))
  fi
else
  tail -n 60 build/windows-chain.log
  echo "the Windows prefixes, build or ctest gave no summary; counted as one failure"
  tests_failed=$((tests_failed + 1))
fi

stage_table "$((SECONDS - started))"
# One closing line for the whole run: tests and fuzz targets.
failed=$((tests_failed + fuzz_failed))
echo "$((tests_passed + fuzz_clean)) passed, ${tests_skipped} skipped, ${failed} failed"
[ "$failed" -eq 0 ]
