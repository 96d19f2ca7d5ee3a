#!/usr/bin/env bash
# Sets up, builds with AddressSanitizer and UndefinedBehaviorSanitizer, runs
# every test, then runs each fuzz target for a while from its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
jobs=$(nproc)
fuzz_seconds=${QRN_FUZZ_SECONDS:-60}

cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQRN_SANITIZE=ON -DQRN_BENCH=ON \
  -DCMAKE_CXX_FLAGS="-O1 -Werror"
cmake --build build/asan -j "$jobs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build/asan -j "$jobs" --output-on-failure --timeout 600 | tee build/asan/ctest.log

cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQRN_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19
cmake --build build/fuzz -j "$jobs" --target fuzz_all

# The fuzz targets run side by side; a crash in any fails the run.
pids=()
names=()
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
failed=0
clean=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: clean ($(grep -o 'Done [0-9]* runs' "build/fuzz/${names[$i]}.log" | tail -1))"
    clean=$((clean + 1))
  else
    echo "fuzz ${names[$i]}: FAILED"
    tail -40 "build/fuzz/${names[$i]}.log"
    failed=$((failed + 1))
  fi
done
# One closing line for the whole run: the tests and the fuzz targets.
total=$(grep -o 'tests failed out of [0-9]*' build/asan/ctest.log | grep -o '[0-9]*$')
echo "$((total + clean)) passed, ${failed} failed"
[ "$failed" -eq 0 ]
