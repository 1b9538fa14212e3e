#!/usr/bin/env bash
# Runs tools/test.sh (with the given ctest arguments) while two busy loops per core run
# beside it, as on a shared CI machine; the loops end with the run, whatever its outcome.
#   tools/test-under-load.sh                 the whole suite
#   tools/test-under-load.sh -L x            one tier, or -R <regex> for some tests
set -euo pipefail
cd "$(dirname "$0")/.."
# Built first, on a quiet machine: the load is for the tests, not the compiler.
./tools/build.sh
loops=()
stop_loops() {
  for pid in "${loops[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${loops[@]}"; do wait "$pid" 2>/dev/null || true; done
}
trap stop_loops EXIT
for _ in $(seq $((2 * $(nproc)))); do
  (while :; do :; done) &
  loops+=("$!")
done
KELVORA_SKIP_DEPS=1 ./tools/test.sh "$@"
