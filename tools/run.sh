#!/usr/bin/env bash
# Builds the system and starts it against the bundled local stand-in service:
# the stand-in web API, web pages, messaging server and update server on loopback,
# then the client from a demo installation (a copy of build/dist in build/demo, which is also
# its current folder, so its logs land in build/demo/logs). Without a display it runs on a private X server and
# saves a screenshot to build/screens/run.png.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/build.sh
dist="$PWD/build/demo"
state="$PWD/build/standin-state"
mkdir -p "$state" "$dist" build/screens
# The demo installation keeps its own config.ini, pid file and logs; build/dist stays as built.
cp -a build/dist/. "$dist/"

standin_log="$PWD/build/standin.log"
python3 tools/standin/demo.py "$dist" --state-dir "$state" >"$standin_log" 2>&1 &
standin=$!
xvfb=""
cleanup() {
  kill "$standin" 2>/dev/null || true
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT INT TERM
for _ in $(seq 100); do
  grep -q '^READY' "$standin_log" && break
  kill -0 "$standin" 2>/dev/null || { cat "$standin_log"; exit 1; }
  sleep 0.1
done
grep -v '^READY' "$standin_log" | head -20

if [ -z "${DISPLAY:-}" ]; then
  Xvfb :77 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  export DISPLAY=:77
  sleep 1
  echo "No display: running on the private X server $DISPLAY; a screenshot follows in 8 s."
  (sleep 8 && import -window root build/screens/run.png && echo "Screenshot: build/screens/run.png") &
fi

echo "Starting the client (sign in as 13800000001 / kelvora123, SMS code 123456)."
cd "$dist"
export GDK_BACKEND="${GDK_BACKEND:-x11}"
if command -v dbus-run-session >/dev/null; then
  dbus-run-session -- ./kelvora || true
else
  ./kelvora || true
fi
