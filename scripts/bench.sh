#!/usr/bin/env bash
# Builds (optimised) and runs every benchmark; each prints its own figures.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build-bench -j "$(nproc)"
export ZAN_RUN_DIR="$ROOT/build-bench/run" ZAN_DISCOVERY_ADDR=127.255.255.255 ZAN_BUILD_DIR="$ROOT/build-bench"
rm -rf "$ZAN_RUN_DIR"; mkdir -p "$ZAN_RUN_DIR"
stop_services() { for s in scripts/services.d/*.sh; do bash "$s" stop || true; done; }
trap stop_services EXIT
for s in scripts/services.d/*.sh; do bash "$s" start; done
[ -f "$ZAN_RUN_DIR/env" ] && . "$ZAN_RUN_DIR/env"
for b in build-bench/bin/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b"
done
