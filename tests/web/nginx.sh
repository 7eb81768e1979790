#!/bin/bash
# Starts Debian's nginx on 127.0.0.1 with a private configuration under DIR,
# serving ROOT, and prints "PORT PID WATCHDOG-PID" once it answers. nginx ends by itself
# after LIFETIME seconds if nobody stopped it before.
# A ROOT of http://HOST:PORT makes a caching proxy in front of that server, as
# a CDN would stand before a vendor's server: it keeps what the server's
# Cache-Control allows, for as long as it allows, in DIR/cache, and tells
# what it did in the header X-Cache-Status (MISS, HIT, EXPIRED...). It fetches
# and keeps files in slices of 1 MiB, so a resumed download (Range and
# If-Range) is answered from the slices it has and costs the server only the
# rest.
# Answers carry Cache-Control as a vendor's server would: a short max-age for
# the .info and its .sig (a new release shows soon), a long one for the rest
# (packages with versioned names never change). Under /max-age/N/ the same
# files are served with max-age=N, for tests that need another lifetime.
# Under /paced/ the cache serves the same files (and cache entries) at
# $paced_rate bytes per second per connection, so that a test can stop a
# transfer through it halfway.
# Access log: DIR/logs/access.log, nginx's combined format followed by
# range="Range header" cache=cache-status (cache-status only behind a cache)
# via="Via header" (a proxy on the way names itself there) sent=N (bytes
# sent, headers included).
# usage: nginx.sh DIR ROOT|http://HOST:PORT [LIFETIME] [TLS-CERT TLS-KEY]
set -eu
dir=$1 root=$2 lifetime=${3:-1800} cert=${4:-} key=${5:-}
# Seconds: long enough to see a cache at work, short enough for a test to wait out.
short_age=2 long_age=31536000
# Bytes per second under /paced/ on the cache: slow enough to stop a transfer halfway.
paced_rate=1m
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "nginx is missing (Debian package nginx-light; tools/install-deps.sh installs it)" >&2; exit 1; }
mkdir -p "$dir/tmp" "$dir/logs"
case $root in
  http://*)
    http_part="proxy_cache_path $dir/cache levels=1:2 keys_zone=cdn:8m max_size=4g inactive=1h use_temp_path=off;"
    # The server's own Cache-Control passes on to the client; conditional
    # headers stay between client and cache (nginx drops them upstream).
    content='proxy_cache cdn;
    slice 1m;
    proxy_cache_key $uri$is_args$args$slice_range;
    proxy_set_header Range $slice_range;
    proxy_http_version 1.1;
    proxy_cache_lock on;
    add_header X-Cache-Status $upstream_cache_status always;'"
    location / {
      proxy_pass $root;
    }
    location /paced/ {
      limit_rate $paced_rate;"'
      rewrite ^/paced(/.*)$ $1 break;'"
      proxy_pass $root;
    }" ;;
  *)
    http_part='map $request_uri $cache_control {'"
    ~^/max-age/(?<age>[0-9]+)/ max-age=\$age;
    ~\.(info|sig)(\?|\$)     max-age=$short_age;
    default                  max-age=$long_age;
  }"
    content="root $root;"'
    add_header Cache-Control $cache_control;
    location /max-age/ {
      rewrite ^/max-age/[0-9]+(/.*)$ $1 break;
    }' ;;
esac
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
  log_format kavrix '\$remote_addr - \$remote_user [\$time_local] "\$request" \$status \$body_bytes_sent '
                    '"\$http_referer" "\$http_user_agent" range="\$http_range" cache=\$upstream_cache_status '
                    'via="\$http_via" sent=\$bytes_sent';
  access_log $dir/logs/access.log kavrix;
  client_body_temp_path $dir/tmp/body;
  proxy_temp_path $dir/tmp/proxy;
  fastcgi_temp_path $dir/tmp/fastcgi;
  uwsgi_temp_path $dir/tmp/uwsgi;
  scgi_temp_path $dir/tmp/scgi;
  types { application/octet-stream exe bin; text/html html; }
  default_type application/octet-stream;
  sendfile on;
  $http_part
  server {
    $tls
    $content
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
