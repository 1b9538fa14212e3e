#!/usr/bin/env bash
# Configures and builds everything into build/ (installation folder: build/dist/).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KELVORA_SKIP_DEPS:-0}" != 1 ]; then ./tools/install-deps.sh; fi
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"
