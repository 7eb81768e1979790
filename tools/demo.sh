#!/bin/bash
# Builds the example installer from examples/ and runs it under Wine, then
# shows what it installed; then does the same with a web installer whose
# package nginx serves on 127.0.0.1. Runs inside tests/wine/session.sh.
# usage: demo.sh WINDOWS_BUILD_DIR (absolute)
set -eu
win=$1
native=$(dirname "$win")/native
src=$(cd "$(dirname "$0")/.." && pwd)
work=$win/demo
rm -rf "$work"
mkdir -p "$work/files"
cp -r "$src/examples/product/." "$work/files/"
cp "$win/kavrix-sample-engine.exe" "$work/files/"

echo "== building the installer"
"$native/kavrix-pack" build "$src/examples/example.ini" "Package.Stub=$win/kavrix-stub.exe" \
  "Package.Files=$work/files" "Package.Output=$work/example-setup.exe"
"$native/kavrix-pack" verify "$work/example-setup.exe"

target=$WINEPREFIX/drive_c/KavrixExample
rm -rf "$target"
echo "== running example-setup.exe under Wine"
set +e
"$KAVRIX_WINE" "$work/example-setup.exe"
code=$?
set -e
echo "setup ended with exit code $code"

echo "== installed in C:\\KavrixExample"
if [ ! -d "$target" ]; then echo "nothing was installed" >&2; exit 1; fi
(cd "$target" && find . -type f ! -name _engine_run.txt | sort | while read -r f; do
  printf '  %-36s %8d bytes\n' "${f#./}" "$(stat -c %s "$f")"
done)
echo "== the engine was started with"
head -n 1 "$target/_engine_run.txt" | tr -d '\r' | sed 's/^/  /'
echo "== readme.txt"
sed 's/^/  /' "$target/readme.txt"

echo
echo "== building the web installer"
web=$work/web
mkdir -p "$web/www" "$web/installer"
nginx_pid="" nginx_watch=""
stop_nginx() { for p in $nginx_pid $nginx_watch; do pkill -P "$p" 2>/dev/null; kill "$p" 2>/dev/null; done; true; }
trap stop_nginx EXIT
read -r port nginx_pid nginx_watch < <("$src/tests/web/nginx.sh" "$web/nginx" "$web/www" 600)
echo "nginx serves $web/www on http://127.0.0.1:$port"
"$native/kavrix-pack" web "$src/examples/example.ini" "Package.Stub=$win/kavrix-stub.exe" \
  "Package.Files=$work/files" "Package.Output=$web/installer/example-web-setup.exe" \
  "Package.Engine=kavrix-sample-engine.exe* /target=C:\\KavrixWebExample" \
  "Download.URL=http://127.0.0.1:$port" "Download.PackageFile=example-package.exe" "Download.Token=example"
mv "$web/installer/example-package.exe" "$web/www/"
printf '  %-36s %8d bytes\n' "installer example-web-setup.exe" "$(stat -c %s "$web/installer/example-web-setup.exe")" \
  "package example-package.exe (served)" "$(stat -c %s "$web/www/example-package.exe")"

target=$WINEPREFIX/drive_c/KavrixWebExample
rm -rf "$target"
echo "== running example-web-setup.exe under Wine"
set +e
"$KAVRIX_WINE" "$web/installer/example-web-setup.exe"
code=$?
set -e
echo "setup ended with exit code $code"
echo "== nginx served"
sed 's/^/  /' "$web/nginx/logs/access.log"
echo "== installed in C:\\KavrixWebExample"
if [ ! -d "$target" ]; then echo "nothing was installed" >&2; exit 1; fi
(cd "$target" && find . -type f ! -name _engine_run.txt | sort | while read -r f; do
  printf '  %-36s %8d bytes\n' "${f#./}" "$(stat -c %s "$f")"
done)
echo "== the engine was started with"
head -n 1 "$target/_engine_run.txt" | tr -d '\r' | sed 's/^/  /'
