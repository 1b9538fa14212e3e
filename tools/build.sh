#!/usr/bin/env bash
# Configures and builds into build/ (installation folder: build/dist/).
#   tools/build.sh            everything: programs, tests and benchmarks
#   tools/build.sh TARGET...  only those targets (tools/run.sh builds "dist": what the demo runs)
# Missing Debian packages are installed first (tools/install-deps.sh); KELVORA_SKIP_DEPS=1 skips that.
# After the build the installation folder is judged (tools/dist_check.py), whatever was built:
# a program, library, script or link there that is no shipped program or library fails the build.
# A new build/ is configured for Ninja; one configured before keeps its generator (cmake cannot
# switch the generator of a folder), so a build/ made with `cmake -B build -G "Unix Makefiles"` works too.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${KELVORA_SKIP_DEPS:-0}" != 1 ]; then ./tools/install-deps.sh; fi
generator=(-G Ninja)
if [ -f build/CMakeCache.txt ]; then generator=(); fi
if ! cmake -S . -B build "${generator[@]}" >/dev/null; then
  echo "tools/build.sh: cmake could not configure build/ (its message is above). A build/ left by" \
    "another source tree or a broken configuration is made afresh by: rm -rf build; tools/build.sh" >&2
  exit 1
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build build -j "$(nproc)" "${targets[@]}"
python3 tools/dist_check.py build/dist
