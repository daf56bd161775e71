#!/usr/bin/env bash
# Installs what is missing, builds, starts the test peers on loopback and
# runs every test through CTest.
#   scripts/test.sh                 plain build in build/
#   ZAN_SANITIZE=1 scripts/test.sh  ASan+UBSan build in build-asan/
#   ZAN_TSAN=1 scripts/test.sh      ThreadSanitizer build in build-tsan/
#   ZAN_WERROR=1 (or CI=true)        compiler warnings fail the build
# Extra arguments go to ctest (for example -R ZanBase).
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"

bash scripts/install-deps.sh

BUILD=build
FLAGS=()
# The ASan+UBSan build compiles with clang: under the sanitizers it compiles
# the tree in a third to a half of GCC's time (GCC stays the plain build's
# compiler, so both compilers' warnings are kept clean).
if [ "${ZAN_SANITIZE:-0}" = 1 ]; then
  BUILD=build-asan
  FLAGS+=(-DZAN_SANITIZE=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
if [ "${ZAN_TSAN:-0}" = 1 ]; then BUILD=build-tsan; FLAGS+=(-DZAN_TSAN=ON); fi
# Warnings fail the build in CI (and whenever ZAN_WERROR=1); said every time
# so a build folder never keeps the choice of an earlier run.
if [ "${CI:-}" = true ] || [ "${ZAN_WERROR:-0}" = 1 ]; then
  FLAGS+=(-DZAN_WERROR=ON)
else
  FLAGS+=(-DZAN_WERROR=OFF)
fi

cmake -S . -B "$BUILD" -G Ninja "${FLAGS[@]}"
# The build runs each test program once to list its cases; a leak check at
# the end of that listing is about a third of its time, and every case checks
# for leaks when it runs.
ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" cmake --build "$BUILD" -j "$(nproc)"

# Test peers and the display live only as long as this script.
export ZAN_RUN_DIR="$ROOT/$BUILD/run"
rm -rf "$ZAN_RUN_DIR"; mkdir -p "$ZAN_RUN_DIR"
# Discovery never leaves the machine: every test broadcasts on loopback.
export ZAN_DISCOVERY_ADDR=127.255.255.255
export ZAN_BUILD_DIR="$ROOT/$BUILD"

stop_services() {
  for s in scripts/services.d/*.sh; do [ -e "$s" ] && bash "$s" stop || true; done
}
trap stop_services EXIT
for s in scripts/services.d/*.sh; do
  [ -e "$s" ] || continue
  bash "$s" start
done
[ -f "$ZAN_RUN_DIR/env" ] && . "$ZAN_RUN_DIR/env"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$ROOT/scripts/tsan.supp}"

ctest --test-dir "$BUILD" --output-on-failure -j "$(nproc)" --timeout 600 "$@"
