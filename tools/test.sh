#!/usr/bin/env bash
# Builds everything and runs every test, the window and page tests under a throw-away X server.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/build.sh
export GSETTINGS_BACKEND=memory WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11
cd build
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- ctest --output-on-failure -j "$(nproc)" "$@"
