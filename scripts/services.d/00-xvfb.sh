#!/usr/bin/env bash
# Virtual displays for the window tests: the shared one (1920 x 1080, tier 1
# of the Kiv layout metrics) exported as DISPLAY, and a tier-0 one
# (1280 x 720) as ZAN_DISPLAY_TIER0, both through $ZAN_RUN_DIR/env. A second
# pair (ZAN_DISPLAY_1, ZAN_DISPLAY_TIER0_1) lets two window programs run side
# by side: the build gives each window program one of the two slots
# (zan_display_slot in cmake/ZanTesting.cmake).
set -euo pipefail
: "${ZAN_RUN_DIR:?}"

# start_display <size> <variable>: Xvfb picks a free display number itself
# and writes it to fd 3 (-displayfd), so two worktrees starting at the same
# moment never share a display.
start_display() {
  local num="$ZAN_RUN_DIR/xvfb-$2.num"
  rm -f "$num"
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset 3>"$num" >"$ZAN_RUN_DIR/xvfb-$2.log" 2>&1 &
  echo $! >>"$ZAN_RUN_DIR/xvfb.pid"
  for _ in $(seq 100); do [ -s "$num" ] && break; sleep 0.1; done
  local n; n="$(tr -dc 0-9 <"$num" 2>/dev/null || true)"
  if [ -z "$n" ]; then echo "Xvfb did not start ($2)" >&2; return 1; fi
  echo "export $2=:$n" >>"$ZAN_RUN_DIR/env"
}

case "${1:-}" in
  start)
    start_display 1920x1080x24 DISPLAY
    start_display 1280x720x24 ZAN_DISPLAY_TIER0
    start_display 1920x1080x24 ZAN_DISPLAY_1
    start_display 1280x720x24 ZAN_DISPLAY_TIER0_1 ;;
  stop)
    if [ -f "$ZAN_RUN_DIR/xvfb.pid" ]; then
      while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$ZAN_RUN_DIR/xvfb.pid"
      rm -f "$ZAN_RUN_DIR/xvfb.pid"
    fi ;;
esac
