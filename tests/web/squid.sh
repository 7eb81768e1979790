#!/bin/bash
# Starts Debian's squid as a forward proxy on 127.0.0.1 with a private
# configuration under DIR, and prints "PORT PID WATCHDOG-PID" once it answers.
# It forwards to loopback only (CONNECT included, to any port) and caches
# nothing, so every request a test makes reaches the origin. With USER:PASSWORD
# it asks for basic authentication (407 without it). squid ends by itself after
# LIFETIME seconds if nobody stopped it before.
# Access log: DIR/logs/access.log, one line per request:
#   time method URL status bytes-to-client squid-result user
# (a CONNECT tunnel is logged when it closes).
# usage: squid.sh DIR [LIFETIME] [USER:PASSWORD]
set -eu
dir=$1 lifetime=${2:-1800} credentials=${3:-}
squid=$(command -v squid || echo /usr/sbin/squid)
helper=/usr/lib/squid/basic_ncsa_auth
[ -x "$squid" ] || { echo "squid is missing (Debian package squid; tools/install-deps.sh installs it)" >&2; exit 1; }
mkdir -p "$dir/logs"

# Started as root, squid runs as the user proxy; its folder must be that user's.
runas=""
if [ "$(id -u)" = 0 ]; then
  runas=proxy
  chown -R "$runas:" "$dir"
  setpriv --reuid="$runas" --regid="$runas" --clear-groups test -w "$dir/logs" ||
    { echo "squid's user $runas cannot write $dir (is a parent folder closed to other users?)" >&2; exit 1; }
fi

auth=""
if [ -n "$credentials" ]; then
  [ -x "$helper" ] || { echo "squid's $helper is missing" >&2; exit 1; }
  user=${credentials%%:*} password=${credentials#*:}
  printf '%s:%s\n' "$user" "$(openssl passwd -apr1 "$password")" >"$dir/passwords"
  [ -n "$runas" ] && chown "$runas:" "$dir/passwords"
  auth="auth_param basic program $helper $dir/passwords
auth_param basic children 2
auth_param basic realm Kavrix test proxy
acl authenticated proxy_auth REQUIRED
http_access deny !authenticated"
fi

# The test servers listen on 127.0.0.1 only; the machine's hosts file may
# also give ::1 for localhost.
printf '127.0.0.1 localhost\n' >"$dir/hosts"

for attempt in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  rm -f "$dir/logs/cache.log"
  cat >"$dir/squid.conf" <<CONF
http_port 127.0.0.1:$port
${runas:+cache_effective_user $runas}
pid_filename $dir/squid.pid
cache_log $dir/logs/cache.log
logformat kavrix %ts.%03tu %rm %ru %>Hs %<st %Ss %un
access_log stdio:$dir/logs/access.log kavrix
cache_store_log none
coredump_dir $dir
cache deny all
# Quick to stop, and no lookups or helpers the tests do not need.
shutdown_lifetime 0 seconds
pinger_enable off
cache_mem 8 MB
hosts_file $dir/hosts
acl loopback dst 127.0.0.0/8 ::1
http_access deny !loopback
$auth
http_access allow loopback
http_access deny all
CONF
  # -N: one foreground process, ended by its PID; -n: its own name for its
  # shared memory, so that two instances never meet.
  "$squid" -N -n "kavrix$port" -f "$dir/squid.conf" >"$dir/logs/squid.out" 2>&1 &
  pid=$!
  for _ in $(seq 1 150); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    # Told by its log rather than by a probe, which would leave a line in the access log.
    if grep -q "Accepting HTTP Socket connections" "$dir/logs/cache.log" 2>/dev/null; then
      (sleep "$lifetime"; kill "$pid" 2>/dev/null) >/dev/null 2>&1 &
      echo "$port $pid $!"
      exit 0
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
echo "squid did not start (see $dir/logs/cache.log and $dir/logs/squid.out):" >&2
tail -n 5 "$dir/logs/squid.out" "$dir/logs/cache.log" >&2 2>/dev/null || true
exit 1
