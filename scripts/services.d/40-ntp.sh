#!/usr/bin/env bash
# A real NTP server on loopback for the time tests: Debian's chronyd serving
# this machine's own time (local stratum 1) on a free port (ZAN_NTP_PORT).
# It runs with -x, so it never adjusts the machine's clock, and it has no
# upstream servers, so nothing leaves the machine.
set -euo pipefail
: "${ZAN_RUN_DIR:?}"
PY=/usr/bin/python3
CHRONYD=/usr/sbin/chronyd

start() {
  local dir="$ZAN_RUN_DIR/ntp" port
  [ -x "$CHRONYD" ] || { echo "40-ntp: chronyd missing" >&2; return 1; }
  rm -rf "$dir"; mkdir -p "$dir"
  port="$("$PY" -c 'import socket; s=socket.socket(socket.AF_INET, socket.SOCK_DGRAM); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
  cat >"$dir/chrony.conf" <<CONF
port $port
bindaddress 127.0.0.1
allow 127.0.0.1
local stratum 1
cmdport 0
pidfile $dir/chronyd.pid
CONF
  "$CHRONYD" -x -d -u root -f "$dir/chrony.conf" >"$dir/log" 2>&1 &
  echo $! >"$dir/pid"
  # Ready once it answers a query.
  for _ in $(seq 100); do
    if "$PY" - "$port" <<'PYEOF' 2>/dev/null; then break; fi
import socket, sys
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.settimeout(0.2)
s.sendto(b"\x1b" + 47 * b"\0", ("127.0.0.1", int(sys.argv[1])))
sys.exit(0 if len(s.recv(256)) == 48 else 1)
PYEOF
    sleep 0.1
  done
  echo "export ZAN_NTP_PORT=$port" >>"$ZAN_RUN_DIR/env"
}

case "${1:-}" in
  start) mkdir -p "$ZAN_RUN_DIR"; start ;;
  stop)
    pidfile="$ZAN_RUN_DIR/ntp/pid"
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile" ;;
esac
