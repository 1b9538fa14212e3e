#!/usr/bin/env bash
# Builds the system and starts it against the bundled local stand-in service.
set -euo pipefail
cd "$(dirname "$0")/.."
./tools/build.sh
echo "Installation folder build/dist holds:"
ls -1 build/dist
