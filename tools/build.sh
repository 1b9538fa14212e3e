#!/usr/bin/env bash
# Configures and builds into build/ (installation folder: build/dist/).
#   tools/build.sh            everything: programs, tests and benchmarks
#   tools/build.sh TARGET...  only those targets (tools/run.sh builds "dist": what the demo runs)
# Missing Debian packages are installed first (tools/install-deps.sh); KELVORA_SKIP_DEPS=1 skips that.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KELVORA_SKIP_DEPS:-0}" != 1 ]; then ./tools/install-deps.sh; fi
cmake -S . -B build -G Ninja >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j "$(nproc)" "${targets[@]}"
