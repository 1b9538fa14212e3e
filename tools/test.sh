#!/usr/bin/env bash
# Builds everything and runs every test, the window and page tests under a throw-away X server.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/build.sh
export GSETTINGS_BACKEND=memory WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11
cd build
# One test per CPU, but no more than eight: the window and page tests all share one X
# server and each page test starts its own web engine processes, and nproc reports the
# host's CPUs inside a container whose CPU quota may be far smaller.
# KELVORA_TEST_JOBS overrides the figure.
jobs="${KELVORA_TEST_JOBS:-$(nproc)}"
if [ -z "${KELVORA_TEST_JOBS:-}" ] && [ "$jobs" -gt 8 ]; then jobs=8; fi
# -noreset: a desktop's X server does not reset when its last client goes, and a test that
# connects while it does would find no display.
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp -noreset" \
  dbus-run-session -- ctest --output-on-failure -j "$jobs" "$@"
