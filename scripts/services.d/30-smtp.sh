#!/usr/bin/env bash
# A real SMTP server on loopback for the mail tests: Debian's aiosmtpd with
# AUTH LOGIN, once plain (ZAN_SMTP_PORT) and once with TLS from the first byte
# (ZAN_SMTPS_PORT) under a certificate made here for "localhost"
# (ZAN_SMTP_CA). Every mail it accepts is stored as <n>.eml in
# ZAN_SMTP_MAILDIR; receivers whose local part starts with "refused" are
# refused at RCPT. The password is fresh for each start.
set -euo pipefail
: "${ZAN_RUN_DIR:?}"
PY=/usr/bin/python3

start() {
  local dir="$ZAN_RUN_DIR/smtp" pass
  rm -rf "$dir"; mkdir -p "$dir/mail"
  pass="$("$PY" -c 'import secrets; print(secrets.token_hex(12))')"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=localhost" \
    -addext "subjectAltName=DNS:localhost" \
    -keyout "$dir/key.pem" -out "$dir/cert.pem" >/dev/null 2>&1
  cat >"$dir/server.py" <<'PYEOF'
import asyncio, itertools, logging, os, ssl, sys, time
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

dir_, portfile = sys.argv[1], sys.argv[2]
user, password = "zanmail", os.environ["ZAN_SMTP_PASS"]
seq = itertools.count(1)

def authenticator(server, session, envelope, mechanism, data):
    ok = (mechanism == "LOGIN" and isinstance(data, LoginPassword)
          and data.login == user.encode() and data.password == password.encode())
    return AuthResult(success=ok, handled=False)

class Handler:
    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.split("@")[0].startswith("refused"):
            return "550 5.1.1 no such mailbox"
        envelope.rcpt_tos.append(address)
        return "250 OK"

    async def handle_DATA(self, server, session, envelope):
        n = next(seq)
        tmp = os.path.join(dir_, "mail", "%d.tmp" % n)
        with open(tmp, "wb") as f:
            f.write(envelope.original_content or envelope.content)
        os.rename(tmp, os.path.join(dir_, "mail", "%d.eml" % n))
        return "250 OK stored"

def free_port():
    import socket
    s = socket.socket(); s.bind(("127.0.0.1", 0)); p = s.getsockname()[1]; s.close()
    return p

ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
ctx.load_cert_chain(os.path.join(dir_, "cert.pem"), os.path.join(dir_, "key.pem"))
logging.basicConfig(level=logging.WARNING)
common = dict(authenticator=authenticator, auth_require_tls=False, auth_exclude_mechanism=["PLAIN"],
              data_size_limit=256 << 20, hostname="127.0.0.1")
plain = Controller(Handler(), port=free_port(), **common)
tls = Controller(Handler(), port=free_port(), ssl_context=ctx, server_hostname="localhost",
                 **common)
plain.start(); tls.start()
with open(portfile + ".tmp", "w") as f:
    f.write("%d %d" % (plain.port, tls.port))
os.rename(portfile + ".tmp", portfile)
try:
    while True:
        time.sleep(3600)
finally:
    plain.stop(); tls.stop()
PYEOF
  rm -f "$dir/ports"
  ZAN_SMTP_PASS="$pass" "$PY" "$dir/server.py" "$dir" "$dir/ports" >"$dir/log" 2>&1 &
  echo $! >"$dir/pid"
  for _ in $(seq 100); do [ -s "$dir/ports" ] && break; sleep 0.1; done
  [ -s "$dir/ports" ] || { echo "30-smtp: aiosmtpd did not start" >&2; cat "$dir/log" >&2; return 1; }
  read -r plain tls <"$dir/ports" || true
  echo "export ZAN_SMTP_PORT=$plain ZAN_SMTPS_PORT=$tls ZAN_SMTP_USER=zanmail ZAN_SMTP_PASS=$pass" \
    "ZAN_SMTP_CA=$dir/cert.pem ZAN_SMTP_MAILDIR=$dir/mail" >>"$ZAN_RUN_DIR/env"
}

case "${1:-}" in
  start) mkdir -p "$ZAN_RUN_DIR"; start ;;
  stop)
    pidfile="$ZAN_RUN_DIR/smtp/pid"
    [ -f "$pidfile" ] && kill "$(cat "$pidfile")" 2>/dev/null || true
    rm -f "$pidfile" ;;
esac
