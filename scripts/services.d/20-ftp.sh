#!/usr/bin/env bash
# Real FTP servers on loopback for the upload tests: pyftpdlib (ZAN_FTP1_*),
# vsftpd (ZAN_FTP2_*), a pyftpdlib with an upload rate limit behind a wide
# receive buffer (ZAN_FTP3_*), and, held to an upload rate each, a vsftpd
# (ZAN_FTP4_*, server 2's account and folder) and another such pyftpdlib
# (ZAN_FTP5_*) that no test stops. Each gets a fresh random password and a
# root folder under $ZAN_RUN_DIR so tests can check the stored bytes on disk.
set -euo pipefail
: "${ZAN_RUN_DIR:?}"
PY=/usr/bin/python3
VSFTPD=/usr/sbin/vsftpd
FTP2_USER=zanftp
FTP2_PASSFILE=/var/lib/zanftp-test/password
FTP2_PAM=/etc/pam.d/zanftp-test

free_port() {
  "$PY" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

random_hex() {
  "$PY" -c 'import secrets; print(secrets.token_hex(12))'
}

wait_port() {
  for _ in $(seq 100); do
    "$PY" -c "import socket,sys; s=socket.socket(); s.settimeout(0.2); sys.exit(s.connect_ex(('127.0.0.1',$1)))" && return 0
    sleep 0.1
  done
  return 1
}

# start_pyftpdlib N [RATE BUFFER]: a pyftpdlib as ZAN_FTPN_*; with RATE, its
# data connections read at most RATE bytes a second (ThrottledDTPHandler, as
# a server with an upload rate limit) and ask for a receive buffer of BUFFER
# bytes, so its system takes a whole file in long before its program has
# read it; such a server also logs every command and reply. Every one logs
# each upload it ends ("STOR <path> completed=1" or "=0") in ZAN_FTPN_LOG,
# and its process id is ZAN_FTPN_PID (a test stops it to play a server that
# hangs).
start_pyftpdlib() {
  local n="$1" rate="${2:-0}" buffer="${3:-0}" root="$ZAN_RUN_DIR/ftp$1" pass port
  rm -rf "$root"; mkdir -p "$root"
  pass="$(random_hex)"
  cat >"$ZAN_RUN_DIR/ftp$n.py" <<'PYEOF'
import logging, os, socket, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, PassiveDTP, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

user, root, portfile = sys.argv[1], sys.argv[2], sys.argv[3]
rate, buffer = int(sys.argv[4]), int(sys.argv[5])
auth = DummyAuthorizer()
auth.add_user(user, os.environ["ZAN_FTP_PASS"], root, perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.permit_foreign_addresses = False
# A refused login is answered at once, as vsftpd's is below: no test times
# the answer, and the default pause of 3 s would only be sat out.
FTPHandler.auth_failed_timeout = 0
if rate:
    class WidePassiveDTP(PassiveDTP):
        # Inherited by the data connections.
        def listen(self, num):
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, buffer)
            return super().listen(num)

    ThrottledDTPHandler.read_limit = rate
    FTPHandler.dtp_handler = ThrottledDTPHandler
    FTPHandler.passive_dtp = WidePassiveDTP
logging.basicConfig(level=logging.DEBUG if rate else logging.INFO,
                    format="%(asctime)s %(message)s")
server = FTPServer(("127.0.0.1", 0), FTPHandler)
server.max_cons = 256
tmp = portfile + ".tmp"
with open(tmp, "w") as f:
    f.write(str(server.address[1]))
os.rename(tmp, portfile)
server.serve_forever()
PYEOF
  rm -f "$ZAN_RUN_DIR/ftp$n.port"
  ZAN_FTP_PASS="$pass" "$PY" "$ZAN_RUN_DIR/ftp$n.py" zantest "$root" "$ZAN_RUN_DIR/ftp$n.port" \
    "$rate" "$buffer" >"$ZAN_RUN_DIR/ftp$n.log" 2>&1 &
  echo $! >"$ZAN_RUN_DIR/ftp$n.pid"
  for _ in $(seq 100); do [ -s "$ZAN_RUN_DIR/ftp$n.port" ] && break; sleep 0.1; done
  port="$(cat "$ZAN_RUN_DIR/ftp$n.port")"
  wait_port "$port"
  echo "export ZAN_FTP${n}_PORT=$port ZAN_FTP${n}_USER=zantest ZAN_FTP${n}_PASS=$pass ZAN_FTP${n}_ROOT=$root" \
    >>"$ZAN_RUN_DIR/env"
  echo "export ZAN_FTP${n}_PID=$(cat "$ZAN_RUN_DIR/ftp$n.pid") ZAN_FTP${n}_LOG=$ZAN_RUN_DIR/ftp$n.log" \
    >>"$ZAN_RUN_DIR/env"
}

start_vsftpd() {
  local root="$ZAN_RUN_DIR/ftp2" empty="$ZAN_RUN_DIR/vsftpd-empty" pass port pasv
  [ -x "$VSFTPD" ] || { echo "20-ftp: vsftpd missing" >&2; return 1; }
  rm -rf "$root"; mkdir -p "$root" "$empty"
  chmod 755 "$empty"
  # One system user serves every instance (parallel test runs of several
  # build folders): its home is "/" and its password is kept in a root-only
  # file, so one instance's start never breaks another's logins.
  if id "$FTP2_USER" >/dev/null 2>&1; then
    [ "$(getent passwd "$FTP2_USER" | cut -d: -f6)" = / ] || usermod -d / "$FTP2_USER"
  else
    useradd -M -d / -s /bin/bash "$FTP2_USER"
  fi
  mkdir -p "$(dirname "$FTP2_PASSFILE")"
  # The password is random and the server listens on loopback only, so it
  # is stored as SHA-512 crypt at its standard 5000 rounds: the system's
  # yescrypt took about half a second of every login on a loaded machine,
  # and the upload tests log in dozens of times. Same password, so a
  # running instance keeps working when an older entry is hashed anew.
  if [ ! -s "$FTP2_PASSFILE" ]; then
    (umask 077; random_hex >"$FTP2_PASSFILE.tmp")
    echo "$FTP2_USER:$(cat "$FTP2_PASSFILE.tmp")" | chpasswd -c SHA512 -s 5000
    mv "$FTP2_PASSFILE.tmp" "$FTP2_PASSFILE"
  fi
  pass="$(cat "$FTP2_PASSFILE")"
  case "$(getent shadow "$FTP2_USER" | cut -d: -f2)" in
    '$6$'*) ;;
    *) echo "$FTP2_USER:$pass" | chpasswd -c SHA512 -s 5000 ;;
  esac
  # The server's own PAM service: the system's Unix password check without
  # the pause of about 2 s pam_unix adds after a failed login (vsftpd's own
  # pause is off below as well).
  cat >"$FTP2_PAM.tmp" <<'PAM'
auth     required  pam_unix.so nodelay
account  required  pam_unix.so
session  required  pam_permit.so
PAM
  mv "$FTP2_PAM.tmp" "$FTP2_PAM"
  chown "$FTP2_USER" "$root"; chmod 755 "$root"
  # A checkout under a private folder (such as /root) is closed to the
  # server's user; its files then live in a folder of their own under /tmp.
  if ! runuser -u "$FTP2_USER" -- test -w "$root" 2>/dev/null; then
    rm -rf "$root"
    root="$(mktemp -d /tmp/zanftp2.XXXXXX)"
    echo "$root" >"$ZAN_RUN_DIR/ftp2.tmproot"
    chown "$FTP2_USER" "$root"; chmod 755 "$root"
  fi
  port="$(free_port)"
  # Passive ports stay below the ephemeral range so they never meet client sockets.
  pasv=$((20000 + (port % 100) * 100))
  cat >"$ZAN_RUN_DIR/vsftpd.conf" <<CONF
listen=YES
listen_ipv6=NO
listen_address=127.0.0.1
listen_port=$port
background=NO
anonymous_enable=NO
local_enable=YES
write_enable=YES
local_umask=022
local_root=$root
chroot_local_user=NO
pasv_enable=YES
pasv_address=127.0.0.1
pasv_min_port=$pasv
pasv_max_port=$((pasv + 99))
connect_from_port_20=NO
secure_chroot_dir=$empty
pam_service_name=zanftp-test
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
xferlog_enable=YES
xferlog_std_format=NO
log_ftp_protocol=YES
vsftpd_log_file=$ZAN_RUN_DIR/vsftpd.log
max_clients=0
max_per_ip=0
delay_failed_login=0
CONF
  "$VSFTPD" "$ZAN_RUN_DIR/vsftpd.conf" >"$ZAN_RUN_DIR/vsftpd.out" 2>&1 &
  echo $! >"$ZAN_RUN_DIR/vsftpd.pid"
  wait_port "$port"
  echo "export ZAN_FTP2_PORT=$port ZAN_FTP2_USER=$FTP2_USER ZAN_FTP2_PASS=$pass ZAN_FTP2_ROOT=$root" \
    >>"$ZAN_RUN_DIR/env"
  # Its log records how each upload ended: "OK UPLOAD" or "FAIL UPLOAD".
  echo "export ZAN_FTP2_LOG=$ZAN_RUN_DIR/vsftpd.log" >>"$ZAN_RUN_DIR/env"
  VSFTPD_ROOT="$root" VSFTPD_PASS="$pass"
}

# start_vsftpd_limited N RATE: a second vsftpd as ZAN_FTPN_*, server 2's
# account and folder (after start_vsftpd), reading uploads at most RATE
# bytes a second (local_max_rate); its log is ZAN_FTPN_LOG.
start_vsftpd_limited() {
  local n="$1" rate="$2" port pasv
  port="$(free_port)"
  pasv=$((20000 + (port % 100) * 100))
  sed -e "s/^listen_port=.*/listen_port=$port/" -e "s/^pasv_min_port=.*/pasv_min_port=$pasv/" \
    -e "s/^pasv_max_port=.*/pasv_max_port=$((pasv + 99))/" \
    -e "s#^vsftpd_log_file=.*#vsftpd_log_file=$ZAN_RUN_DIR/vsftpd$n.log#" \
    "$ZAN_RUN_DIR/vsftpd.conf" >"$ZAN_RUN_DIR/vsftpd$n.conf"
  echo "local_max_rate=$rate" >>"$ZAN_RUN_DIR/vsftpd$n.conf"
  "$VSFTPD" "$ZAN_RUN_DIR/vsftpd$n.conf" >"$ZAN_RUN_DIR/vsftpd$n.out" 2>&1 &
  echo $! >"$ZAN_RUN_DIR/vsftpd$n.pid"
  wait_port "$port"
  echo "export ZAN_FTP${n}_PORT=$port ZAN_FTP${n}_USER=$FTP2_USER ZAN_FTP${n}_PASS=$VSFTPD_PASS" \
    "ZAN_FTP${n}_ROOT=$VSFTPD_ROOT ZAN_FTP${n}_LOG=$ZAN_RUN_DIR/vsftpd$n.log" >>"$ZAN_RUN_DIR/env"
}

case "${1:-}" in
  start)
    mkdir -p "$ZAN_RUN_DIR"
    start_pyftpdlib 1
    start_vsftpd
    start_pyftpdlib 3 32768 4194304
    start_vsftpd_limited 4 32768
    start_pyftpdlib 5 32768 4194304 ;;
  stop)
    for p in ftp1 vsftpd ftp3 vsftpd4 ftp5; do
      # A server a test left stopped takes the signal once it goes on.
      if [ -f "$ZAN_RUN_DIR/$p.pid" ]; then
        kill "$(cat "$ZAN_RUN_DIR/$p.pid")" 2>/dev/null || true
        kill -CONT "$(cat "$ZAN_RUN_DIR/$p.pid")" 2>/dev/null || true
      fi
      rm -f "$ZAN_RUN_DIR/$p.pid"
    done
    if [ -f "$ZAN_RUN_DIR/ftp2.tmproot" ]; then
      rm -rf "$(cat "$ZAN_RUN_DIR/ftp2.tmproot")"
      rm -f "$ZAN_RUN_DIR/ftp2.tmproot"
    fi ;;
esac
