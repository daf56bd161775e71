#!/usr/bin/env bash
# A virtual display for the window tests. Exports DISPLAY through $ZAN_RUN_DIR/env.
set -euo pipefail
: "${ZAN_RUN_DIR:?}"
case "${1:-}" in
  start)
    for n in $(seq 91 140); do
      [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
      Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$ZAN_RUN_DIR/xvfb.log" 2>&1 &
      echo $! >"$ZAN_RUN_DIR/xvfb.pid"
      for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
      echo "export DISPLAY=:$n" >>"$ZAN_RUN_DIR/env"
      exit 0
    done
    echo "no free display number" >&2; exit 1 ;;
  stop)
    [ -f "$ZAN_RUN_DIR/xvfb.pid" ] && kill "$(cat "$ZAN_RUN_DIR/xvfb.pid")" 2>/dev/null || true ;;
esac
