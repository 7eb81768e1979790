#!/bin/bash
# Runs a command with the web servers of the transfer tests on 127.0.0.1, all
# serving one fresh folder under BUILD_DIR/web. They end with the command, and
# by themselves after a time limit. A server that does not start fails the
# run: no test quietly loses the server it needs. The command finds:
# - KAVRIX_WEB_ROOT: the served folder;
# - KAVRIX_WEB_PORT, KAVRIX_WEB_LOG: the fault-injecting test server and its
#   request log;
# - KAVRIX_NGINX_PORT, KAVRIX_NGINX_LOG: nginx as a vendor's server (short
#   max-age for .info and .sig, long for the rest; see nginx.sh);
# - KAVRIX_TLS_PORT, KAVRIX_TLS_CERT, KAVRIX_TLS_LOG: the same with a
#   throwaway certificate for "localhost" made here (DER form);
# - KAVRIX_CDN_PORT, KAVRIX_CDN_LOG: a caching nginx in front of that server,
#   as a CDN (header X-Cache-Status);
# - KAVRIX_PROXY_PORT, KAVRIX_PROXY_LOG: squid as a forward proxy to loopback,
#   http and CONNECT (see squid.sh for its log);
# - KAVRIX_PROXY_AUTH_PORT, KAVRIX_PROXY_AUTH_LOG, KAVRIX_PROXY_USER,
#   KAVRIX_PROXY_PASSWORD: another squid that asks for basic authentication.
# usage: servers.sh BUILD_DIR command [args...]
set -u
build=$(mkdir -p "$1" && cd "$1" && pwd); shift
here=$(cd "$(dirname "$0")" && pwd)
work="$build/web/run.$$"
rm -rf "$work"; mkdir -p "$work/root"
export KAVRIX_WEB_ROOT="$work/root" KAVRIX_WEB_LOG="$work/requests.log"
: > "$KAVRIX_WEB_LOG"

pids="" squid_names=""
cleanup() {
  local p
  for p in $pids; do pkill -P "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  # squid writes into the folder while it stops; remove it once all are gone.
  for _ in $(seq 1 100); do
    local alive=""
    for p in $pids; do kill -0 "$p" 2>/dev/null && alive=1; done
    [ -z "$alive" ] && break
    sleep 0.1
  done
  for n in $squid_names; do rm -f /dev/shm/"$n"-*.shm; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
fail() { echo "servers.sh: $*" >&2; exit 1; }

python3 "$here/testserver.py" --root "$KAVRIX_WEB_ROOT" --log "$KAVRIX_WEB_LOG" \
  --port-file "$work/port" --lifetime 3600 &
pids="$!"
for _ in $(seq 1 200); do [ -s "$work/port" ] && break; sleep 0.05; done
[ -s "$work/port" ] || fail "the test server did not start"
export KAVRIX_WEB_PORT=$(cat "$work/port")

read -r nport npid nwatch < <("$here/nginx.sh" "$work/nginx" "$KAVRIX_WEB_ROOT" 3600) || fail "nginx did not start"
pids="$pids $npid $nwatch"
export KAVRIX_NGINX_PORT=$nport KAVRIX_NGINX_LOG="$work/nginx/logs/access.log"

mkdir -p "$work/tls"
openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=localhost -addext "subjectAltName=DNS:localhost" \
  -days 2 -keyout "$work/tls/key.pem" -out "$work/tls/cert.pem" >/dev/null 2>&1 &&
  openssl x509 -in "$work/tls/cert.pem" -outform der -out "$work/tls/cert.der" 2>/dev/null ||
  fail "openssl could not make the TLS server's certificate (Debian package openssl)"
read -r tport tpid twatch < <("$here/nginx.sh" "$work/nginx-tls" "$KAVRIX_WEB_ROOT" 3600 \
                                "$work/tls/cert.pem" "$work/tls/key.pem") || fail "nginx (TLS) did not start"
pids="$pids $tpid $twatch"
export KAVRIX_TLS_PORT=$tport KAVRIX_TLS_CERT="$work/tls/cert.der" KAVRIX_TLS_LOG="$work/nginx-tls/logs/access.log"

read -r cport cpid cwatch < <("$here/nginx.sh" "$work/cdn" "http://127.0.0.1:$nport" 3600) ||
  fail "the caching nginx did not start"
pids="$pids $cpid $cwatch"
export KAVRIX_CDN_PORT=$cport KAVRIX_CDN_LOG="$work/cdn/logs/access.log"

read -r pport ppid pwatch < <("$here/squid.sh" "$work/squid" 3600) || fail "squid did not start"
pids="$pids $ppid $pwatch" squid_names="kavrix$pport"
export KAVRIX_PROXY_PORT=$pport KAVRIX_PROXY_LOG="$work/squid/logs/access.log"

export KAVRIX_PROXY_USER=kavrix KAVRIX_PROXY_PASSWORD="pw$$"
read -r aport apid awatch < <("$here/squid.sh" "$work/squid-auth" 3600 "$KAVRIX_PROXY_USER:$KAVRIX_PROXY_PASSWORD") ||
  fail "squid (with authentication) did not start"
pids="$pids $apid $awatch" squid_names="$squid_names kavrix$aport"
export KAVRIX_PROXY_AUTH_PORT=$aport KAVRIX_PROXY_AUTH_LOG="$work/squid-auth/logs/access.log"

"$@"
