#!/usr/bin/env bash
# Virtual displays for the window tests: the shared one (1920 x 1080, tier 1
# of the Kiv layout metrics) exported as DISPLAY, and a tier-0 one
# (1280 x 720) as ZAN_DISPLAY_TIER0, both through $ZAN_RUN_DIR/env.
set -euo pipefail
: "${ZAN_RUN_DIR:?}"

# start_display <size> <variable>: the first free display number.
start_display() {
  for n in $(seq 91 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 "$1" -nolisten tcp -noreset >"$ZAN_RUN_DIR/xvfb-$2.log" 2>&1 &
    echo $! >>"$ZAN_RUN_DIR/xvfb.pid"
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    [ -e "/tmp/.X11-unix/X$n" ] || continue
    echo "export $2=:$n" >>"$ZAN_RUN_DIR/env"
    return 0
  done
  echo "no free display number" >&2; return 1
}

case "${1:-}" in
  start)
    start_display 1920x1080x24 DISPLAY
    start_display 1280x720x24 ZAN_DISPLAY_TIER0 ;;
  stop)
    if [ -f "$ZAN_RUN_DIR/xvfb.pid" ]; then
      while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$ZAN_RUN_DIR/xvfb.pid"
      rm -f "$ZAN_RUN_DIR/xvfb.pid"
    fi ;;
esac
