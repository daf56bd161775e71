#!/usr/bin/env bash
# The main job: Ostrel against a fleet of simulated devices on loopback.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)"
if [ ! -x build/bin/Ostrel ]; then
  echo "Ostrel is not built yet." >&2
  exit 1
fi
exec build/bin/Ostrel
