#!/bin/bash
# Runs a command with the two web servers of the transfer tests on 127.0.0.1:
# the fault-injecting test server and nginx, both serving one fresh folder
# under BUILD_DIR/web. Both end with the command, and by themselves after a
# time limit. The command finds them in KAVRIX_WEB_ROOT, KAVRIX_WEB_LOG,
# KAVRIX_WEB_PORT and KAVRIX_NGINX_PORT; a third server, nginx with a throwaway
# certificate for "localhost" made here, in KAVRIX_TLS_PORT (certificate in
# DER form: KAVRIX_TLS_CERT).
# usage: servers.sh BUILD_DIR command [args...]
set -u
build=$(mkdir -p "$1" && cd "$1" && pwd); shift
here=$(cd "$(dirname "$0")" && pwd)
work="$build/web/run.$$"
rm -rf "$work"; mkdir -p "$work/root"
export KAVRIX_WEB_ROOT="$work/root" KAVRIX_WEB_LOG="$work/requests.log"
: > "$KAVRIX_WEB_LOG"

pids=""
cleanup() {
  for p in $pids; do pkill -P "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

python3 "$here/testserver.py" --root "$KAVRIX_WEB_ROOT" --log "$KAVRIX_WEB_LOG" \
  --port-file "$work/port" --lifetime 3600 &
pids="$!"
for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || { echo "test server did not start" >&2; exit 1; }
export KAVRIX_WEB_PORT=$(cat "$work/port")

read -r nport npid nwatch < <("$here/nginx.sh" "$work/nginx" "$KAVRIX_WEB_ROOT" 3600) || { echo "nginx did not start" >&2; exit 1; }
pids="$pids $npid $nwatch"
export KAVRIX_NGINX_PORT=$nport

mkdir -p "$work/tls"
if openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -addext "subjectAltName=DNS:localhost" \
     -days 2 -keyout "$work/tls/key.pem" -out "$work/tls/cert.pem" >/dev/null 2>&1 &&
   openssl x509 -in "$work/tls/cert.pem" -outform der -out "$work/tls/cert.der" 2>/dev/null; then
  read -r tport tpid twatch < <("$here/nginx.sh" "$work/nginx-tls" "$KAVRIX_WEB_ROOT" 3600 \
                                  "$work/tls/cert.pem" "$work/tls/key.pem") || { echo "nginx (TLS) did not start" >&2; exit 1; }
  pids="$pids $tpid $twatch"
  export KAVRIX_TLS_PORT=$tport KAVRIX_TLS_CERT="$work/tls/cert.der"
fi

"$@"
