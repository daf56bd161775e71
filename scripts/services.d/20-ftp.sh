#!/usr/bin/env bash
# Two real FTP servers on loopback for the upload tests: pyftpdlib (ZAN_FTP1_*)
# and vsftpd (ZAN_FTP2_*). Each gets a fresh random password and a root folder
# under $ZAN_RUN_DIR so tests can check the stored bytes on disk.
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

start_pyftpdlib() {
  local root="$ZAN_RUN_DIR/ftp1" pass port
  rm -rf "$root"; mkdir -p "$root"
  pass="$(random_hex)"
  cat >"$ZAN_RUN_DIR/ftp1.py" <<'PYEOF'
import logging, os, sys
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

user, root, portfile = sys.argv[1], sys.argv[2], sys.argv[3]
auth = DummyAuthorizer()
auth.add_user(user, os.environ["ZAN_FTP_PASS"], root, perm="elradfmwMT")
FTPHandler.authorizer = auth
FTPHandler.permit_foreign_addresses = False
# A refused login is answered at once, as vsftpd's is below: no test times
# the answer, and the default pause of 3 s would only be sat out.
FTPHandler.auth_failed_timeout = 0
logging.basicConfig(level=logging.INFO, format="%(asctime)s %(message)s")
server = FTPServer(("127.0.0.1", 0), FTPHandler)
server.max_cons = 256
tmp = portfile + ".tmp"
with open(tmp, "w") as f:
    f.write(str(server.address[1]))
os.rename(tmp, portfile)
server.serve_forever()
PYEOF
  rm -f "$ZAN_RUN_DIR/ftp1.port"
  ZAN_FTP_PASS="$pass" "$PY" "$ZAN_RUN_DIR/ftp1.py" zantest "$root" "$ZAN_RUN_DIR/ftp1.port" \
    >"$ZAN_RUN_DIR/ftp1.log" 2>&1 &
  echo $! >"$ZAN_RUN_DIR/ftp1.pid"
  for _ in $(seq 100); do [ -s "$ZAN_RUN_DIR/ftp1.port" ] && break; sleep 0.1; done
  port="$(cat "$ZAN_RUN_DIR/ftp1.port")"
  wait_port "$port"
  echo "export ZAN_FTP1_PORT=$port ZAN_FTP1_USER=zantest ZAN_FTP1_PASS=$pass ZAN_FTP1_ROOT=$root" \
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
}

case "${1:-}" in
  start)
    mkdir -p "$ZAN_RUN_DIR"
    start_pyftpdlib
    start_vsftpd ;;
  stop)
    for p in ftp1 vsftpd; do
      [ -f "$ZAN_RUN_DIR/$p.pid" ] && kill "$(cat "$ZAN_RUN_DIR/$p.pid")" 2>/dev/null || true
      rm -f "$ZAN_RUN_DIR/$p.pid"
    done
    if [ -f "$ZAN_RUN_DIR/ftp2.tmproot" ]; then
      rm -rf "$(cat "$ZAN_RUN_DIR/ftp2.tmproot")"
      rm -f "$ZAN_RUN_DIR/ftp2.tmproot"
    fi ;;
esac
