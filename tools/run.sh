#!/usr/bin/env bash
# The demo: builds what it runs (the programs, modules and resources of build/dist and the test
# CA program for the stand-ins; missing Debian packages are installed first), copies them into
# the demo installation build/demo and starts the stand-in service (web API and pages, messaging
# server, update server) and the client against it. The service runs until Ctrl+C here or
# `tools/demo stop`, whatever the client does meanwhile (signing out, restarting, updating);
# `tools/demo` drives it.
# The console shows the programs' own log lines (also in build/demo/logs/); what libraries
# write besides goes to build/demo/logs/console-noise.log.
# Without a display it runs on a private X server and saves screenshots to build/screens/.
# The demo's state folder is build/demo-state, or KELVORA_DEMO_STATE as for tools/demo.
set -euo pipefail
cd "$(dirname "$0")/.."
install="$PWD/build/demo"
state="${KELVORA_DEMO_STATE:-$PWD/build/demo-state}"
# Asked before the build: a second run while a demo runs builds nothing and says what to do.
if ./tools/demo --state "$state" status >/dev/null 2>&1; then
  echo "A demo is already running (tools/demo status): tools/demo restart brings its client back" \
    "(after 退出, say); tools/demo stop ends the demo, and ./tools/run.sh then starts the current build." >&2
  exit 1
fi
./tools/build.sh dist kelvora_testca
mkdir -p "$install" "$state"
# New programs over the demo installation; its settings, logs and caches stay.
tar -C build/dist --exclude=./config.ini --exclude=./serverca.pem --exclude=./kelvora.pid \
  --exclude=./logs --exclude=./cef_temp --exclude=./download -cf - . | tar -C "$install" -xf -

xvfb=""
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
}
trap cleanup EXIT
if [ -z "${DISPLAY:-}" ]; then
  rm -f "$state/display"
  Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp -noreset 2>/dev/null >"$state/display" &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$state/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$state/display")"
  mkdir -p build/screens
  echo "No display: running on the private X server $DISPLAY; screenshots every 10 s in build/screens/run.png."
  (while kill -0 "$xvfb" 2>/dev/null; do sleep 10; import -window root build/screens/run.png 2>/dev/null || true; done) &
fi

# Ctrl+C reaches the service and the client alike: the demo ends (status 0). A service that
# does not start, or ends on its own, ends the demo with its message and a status not 0.
status=0
python3 tools/standin/demo.py "$install" --state-dir "$state" --dist "$PWD/build/dist" --client --no-ready \
  --testca "$PWD/build/tests/kelvora-testca" --service-log "$state/standin.log" --port-base "${KELVORA_DEMO_PORT_BASE:-28100}" || status=$?
if [ "$status" != 0 ]; then
  echo "The demo ended with status $status (the service's log: $state/standin.log)." >&2
fi
exit "$status"
