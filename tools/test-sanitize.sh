#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-asan/
# and runs every test there, the window and page tests under a throw-away X server.
# Child programs the tests start (kelvora, Novasel, the session driver) are sanitized too
# and inherit the options below.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$(pwd)"
# A build-asan/ configured before keeps its generator (cmake cannot switch it).
generator=(-G Ninja)
if [ -f build-asan/CMakeCache.txt ]; then generator=(); fi
cmake -S . -B build-asan "${generator[@]}" -DKELVORA_SANITIZE=ON
cmake --build build-asan -j "${KELVORA_BUILD_JOBS:-$(nproc)}"
export GSETTINGS_BACKEND=memory WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GDK_BACKEND=x11
# The page tests' web engine process is not sanitized but loads our sanitized extension,
# whose runtime then cannot come first: let it start late there.
# The client loads its browser side (WebKitGTK) with dlopen; glibc 2.36's dynamic TLS
# of such libraries crashes the leak checker's thread scan at exit unless the runtime
# leaves __tls_get_addr alone.
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1:intercept_tls_get_addr=0"
export LSAN_OPTIONS="suppressions=$root/tools/sanitizer/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$root/tools/sanitizer/ubsan.supp:print_stacktrace=1:halt_on_error=1"
jobs="${KELVORA_TEST_JOBS:-$(nproc)}"
if [ -z "${KELVORA_TEST_JOBS:-}" ] && [ "$jobs" -gt 8 ]; then jobs=8; fi
cd build-asan
xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  dbus-run-session -- ctest --output-on-failure -j "$jobs" "$@"
