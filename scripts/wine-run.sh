#!/usr/bin/env bash
# Runs a Windows program under Wine, headless and quiet: the emulator of the
# cross build (cmake/windows-cross.cmake), so ctest runs the test programs
# this way. The Wine prefix is $WINEPREFIX when set (scripts/test-windows.sh
# makes a fresh one in a temporary folder for each run); otherwise one of the
# user's own under ~/.cache.
set -euo pipefail
export WINEPREFIX=${WINEPREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quorvane-wine}
export WINEDEBUG=-all
# No Mono or Gecko installers, no display.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
unset DISPLAY WAYLAND_DISPLAY
exec /usr/lib/wine/wine64 "$@"
