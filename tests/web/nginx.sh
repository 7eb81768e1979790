#!/bin/bash
# Starts Debian's nginx on 127.0.0.1 with a private configuration under DIR,
# serving ROOT, and prints "PORT PID WATCHDOG-PID" once it answers. nginx ends by itself
# after LIFETIME seconds if nobody stopped it before.
# usage: nginx.sh DIR ROOT [LIFETIME] [TLS-CERT TLS-KEY]
set -eu
dir=$1 root=$2 lifetime=${3:-1800} cert=${4:-} key=${5:-}
nginx=$(command -v nginx || echo /usr/sbin/nginx)
mkdir -p "$dir/tmp" "$dir/logs"
for attempt in 1 2 3 4 5; do
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  tls=""
  if [ -n "$cert" ]; then
    tls="listen 127.0.0.1:$((port)) ssl; ssl_certificate $cert; ssl_certificate_key $key;"
  else
    tls="listen 127.0.0.1:$port;"
  fi
  cat > "$dir/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/logs/error.log;
events { worker_connections 64; }
http {
  access_log $dir/logs/access.log;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  types { application/octet-stream exe bin; text/html html; }
  default_type application/octet-stream;
  sendfile on;
  server {
    $tls
    root $root;
  }
}
CONF
  "$nginx" -c "$dir/nginx.conf" -p "$dir" -g "user $(id -un) $(id -gn);" >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    if python3 -c "import socket,sys; socket.create_connection(('127.0.0.1',$port),1)" 2>/dev/null; then
      (sleep "$lifetime"; kill "$pid" 2>/dev/null) >/dev/null 2>&1 &
      echo "$port $pid $!"
      exit 0
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
done
echo "nginx did not start (see $dir/logs/error.log)" >&2
exit 1
