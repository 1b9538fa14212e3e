#!/usr/bin/env bash
# Starts the whole stand-in service for the installation folder given (default build/dist):
#   tools/standin/demo.sh [INSTALL_DIR] [--push-every SECONDS] [--state-dir DIR]
# Writes INSTALL_DIR/config.ini ([Server] keys) and INSTALL_DIR/serverca.pem, prints what it
# started, and runs until Ctrl-C or SIGTERM.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
install_dir="${1:-$here/../../build/dist}"
shift || true
mkdir -p "$install_dir"
exec python3 "$here/demo.py" "$install_dir" "$@"
