# shellcheck shell=bash
# Shared by the scripts that build and test: timed stages, and the compiler
# cache that every build tree goes through.

# Stage times go to $QRN_STAGE_LOG ("name<TAB>seconds" lines) when it is set,
# so that a script run by another adds its stages to the caller's table.

# Runs stage $1, the command $2...: in the background and waited for, so that
# `set -e` holds inside a function given as the command. Prints its time.
stage() {
  local name=$1 t0=$SECONDS status=0
  shift
  "$@" &
  wait $! || status=$?
  echo "== $name: $((SECONDS - t0)) s"
  [ -z "${QRN_STAGE_LOG:-}" ] || printf '%s\t%s\n' "$name" "$((SECONDS - t0))" >> "$QRN_STAGE_LOG"
  return "$status"
}

# The stages of $QRN_STAGE_LOG as a table, with the whole run's time $1.
stage_table() {
  echo "stage times:"
  awk -F '\t' '{ printf "  %-40s %6d s\n", $1, $2 }' "$QRN_STAGE_LOG"
  printf '  %-40s %6d s\n' "whole run" "$1"
}

# ccache, hashing paths below the checkout as relative ones and not the build
# folder's own, so that a fresh clone anywhere on this machine reuses what an
# earlier one compiled. The CMake options that put it in front of the
# compilers go into the caller's array `ccache_options`.
use_ccache() {
  local repo
  repo=$(pwd -P)
  export CCACHE_BASEDIR=$repo CCACHE_NOHASHDIR=true
  ccache_options=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}

# Ends process $1 and every process below it.
kill_tree() {
  local child
  for child in $(pgrep -P "$1" || true); do kill_tree "$child"; done
  kill "$1" 2> /dev/null || true
}
