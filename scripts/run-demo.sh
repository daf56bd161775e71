#!/usr/bin/env bash
# The main job: Ostrel against a fleet of simulated recorders and cameras.
# Everything stays on loopback: the simulator answers on 127.0.1.x and the
# search goes to 127.255.255.255. Without a desktop (no DISPLAY) the window
# opens on a virtual display and a screenshot is saved beside the build.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"
cd "$ROOT"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build -j "$(nproc)" --target Ostrel devsim

export ZAN_DISCOVERY_ADDR=127.255.255.255
FLEET="${ZAN_DEMO_FLEET:-$ROOT/tools/devsim/demo-fleet.txt}"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# The devices stretch their passwords at start-up: wait until they answer.
READY_FILE="$(mktemp)"
build/bin/devsim --fleet "$FLEET" > "$READY_FILE" &
pids+=($!)
for _ in $(seq 600); do grep -q '^READY' "$READY_FILE" && break; sleep 0.1; done
rm -f "$READY_FILE"

if [ -z "${DISPLAY:-}" ]; then
  for n in $(seq 50 90); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY=":$n"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    break
  done
  echo "No desktop: Ostrel runs on the virtual display $DISPLAY;" \
       "a screenshot goes to build/demo-screenshot.png in 8 seconds." >&2
  (sleep 8 && import -window root build/demo-screenshot.png 2>/dev/null) &
  pids+=($!)
fi

echo "Simulated devices: $FLEET (user admin, password Demo-1234)" >&2
build/bin/Ostrel
