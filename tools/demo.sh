#!/bin/bash
# Builds the example installer from examples/ and runs it under Wine, then
# shows what it installed; then does the same with a web installer whose
# package nginx serves on 127.0.0.1; then installs version 1 of a product with
# an update agent and lets the agent update it to version 2 from nginx, which
# the vendor published with a signed .info; last, nginx serves a tampered
# package in place of a signed version 3, which the agent must refuse by its
# SHA-256.
# Runs inside tests/wine/session.sh.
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
# What an installation left in $1 (shown as $2), and the engine's command line.
show_installed() {
  echo "== installed in $2"
  if [ ! -d "$1" ]; then echo "nothing was installed" >&2; exit 1; fi
  (cd "$1" && find . -type f ! -name _engine_run.txt | sort | while read -r f; do
    printf '  %-36s %8d bytes\n' "${f#./}" "$(stat -c %s "$f")"
  done)
  echo "== the engine was started with"
  head -n 1 "$1/_engine_run.txt" | tr -d '\r' | sed 's/^/  /'
}

echo "== running example-setup.exe under Wine"
set +e
"$KAVRIX_WINE" "$work/example-setup.exe"
code=$?
set -e
echo "setup ended with exit code $code"

show_installed "$target" "C:\\KavrixExample"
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
show_installed "$target" "C:\\KavrixWebExample"

echo
echo "== an update from version 1 to version 2, served by nginx"
upd=$work/update
mkdir -p "$upd/v1" "$upd/v2"
cp -r "$src/examples/update/version1/." "$upd/v1/"
cp -r "$src/examples/update/version2/." "$upd/v2/"
for v in v1 v2; do
  cp "$win/kavrix-sample-engine.exe" "$upd/$v/"
  # The product itself: a small program that closes when asked.
  cp "$win/kavrix-fake-product.exe" "$upd/$v/Product.exe"
done
url=http://127.0.0.1:$port
# The vendor's release key, made afresh for each demo under the build folder.
keys=$work/keys
mkdir -p "$keys"
echo "== a release key (kavrix-pack keygen)"
"$native/kavrix-pack" keygen "$keys/demo" | sed 's/^/  public key /'
signed=("AutoUpdate.URL=$url" "AutoUpdate.PublicKeys=$keys/demo.pub.pem")
"$native/kavrix-pack" build "$src/examples/update/version1.ini" "Package.Stub=$win/kavrix-stub.exe" \
  "Package.Files=$upd/v1" "Package.Output=$upd/product-setup-v1.exe" "${signed[@]}"
"$native/kavrix-pack" build "$src/examples/update/version2.ini" "Package.Stub=$win/kavrix-stub.exe" \
  "Package.Files=$upd/v2" "Package.Output=$upd/Product_v2.exe" "${signed[@]}"
sed -e "s|@URL@|$url|" "$src/examples/update/server/Product.info" >"$upd/Product.info"
echo "== publishing version 2 (kavrix-pack release)"
"$native/kavrix-pack" release --key "$keys/demo.key.pem" --info "$upd/Product.info" \
  --update "$upd/Product_v2.exe" --out "$web/www" | sed 's/^/  /'
"$native/kavrix-pack" verify-release "$web/www/Product.info" --key "$upd/product-setup-v1.exe" | sed 's/^/  /'
echo "== the signed Product.info"
tr -d '\r' <"$web/www/Product.info" | grep -v '^;' | sed 's/^/  /'

target=$WINEPREFIX/drive_c/KavrixUpdateExample
rm -rf "$target"
echo "== installing version 1"
"$KAVRIX_WINE" "$upd/product-setup-v1.exe" || true
[ -f "$target/Product_AU.exe" ] || { echo "version 1 left no agent" >&2; exit 1; }
sed 's/^/  /' "$target/readme.txt"
echo "== starting the product and its agent"
"$KAVRIX_WINE" 'C:\KavrixUpdateExample\Product.exe' &
"$KAVRIX_WINE" 'C:\KavrixUpdateExample\Product_AU.exe'
version() { sed -n 's/^VersionOriginal=\([0-9]*\).*/\1/p' "$target/Product.original" | head -n 1; }
for _ in $(seq 1 240); do [ "$(version)" = 2 ] && break; sleep 0.5; done
for _ in $(seq 1 120); do [ "$(grep -c '^started' "$target/record.txt" 2>/dev/null)" = 2 ] && break; sleep 0.5; done
for _ in $(seq 1 60); do grep -q 'ReStartAutoUpdateExe() - End' "$target/X_Product_AU.log" 2>/dev/null && break; sleep 0.5; done
echo "== the agent's run log"
grep -E 'GetOkToPerformAU|Download (START|END)|Shut Down|PerformAutoUpdate|ReStartAutoUpdateExe' \
  "$target/X_Product_AU.log" | tr -d '\r' | sed 's/^/  /'
echo "== what the product went through"
tr -d '\r' <"$target/record.txt" | sed 's/^/  /'
echo "== after the update"
echo "  VersionOriginal=$(version)"
sed 's/^/  /' "$target/readme.txt"
[ "$(version)" = 2 ] || { echo "the update did not finish" >&2; exit 1; }

echo
echo "== a release the agent must refuse: version 3 is announced and signed, but a"
echo "   tampered copy is served in its place, with the genuine token and size"
# The restarted agent has made its own check of version 2's .info first.
for _ in $(seq 1 120); do [ "$(grep -c 'GetOkToPerformAU' "$target/X_Product_AU.log")" -ge 2 ] && break; sleep 0.5; done
mkdir -p "$upd/v3" "$upd/tampered"
for v in v3 tampered; do cp -r "$upd/v2/." "$upd/$v/"; done
printf 'Kavrix Example Product, version 3.\r\n' >"$upd/v3/readme.txt"
printf 'Kavrix Example Product, TAMPERED!!\r\n' >"$upd/tampered/readme.txt"
# Stored records and fixed dates: both packages have the same size.
for v in v3 tampered; do
  mkdir -p "$upd/$v-out"
  "$native/kavrix-pack" build "$src/examples/update/version2.ini" "Package.Stub=$win/kavrix-stub.exe" \
    "Package.Files=$upd/$v" "Package.Output=$upd/$v-out/Product_v3.exe" Level=0 FileDate=0 "${signed[@]}" >/dev/null
done
sed -e 's/^VersionNew=2/VersionNew=3/' -e 's/^Stamp=2/Stamp=3/' -e 's/^ValidVersions=1/ValidVersions=2/' \
  "$upd/Product.info" >"$upd/Product3.info"
"$native/kavrix-pack" release --key "$keys/demo.key.pem" --info "$upd/Product3.info" \
  --update "$upd/v3-out/Product_v3.exe" --out "$upd/v3-release" >/dev/null
cp "$upd/v3-release/Product3.info" "$web/www/Product.info.new"
cp "$upd/v3-release/Product3.info.sig" "$web/www/Product.info.sig.new"
cp "$upd/tampered-out/Product_v3.exe" "$web/www/Product_v3.exe"
mv "$web/www/Product.info.new" "$web/www/Product.info"
mv "$web/www/Product.info.sig.new" "$web/www/Product.info.sig"
printf '  served Product_v3.exe: %d bytes (the signed .info announces %s)\n' \
  "$(stat -c %s "$web/www/Product_v3.exe")" "$(sed -n 's/^SizeOfUpdateFile=\([0-9]*\).*/\1/p' "$web/www/Product.info")"
echo "== kavrix-pack verify-release on the server's folder"
"$native/kavrix-pack" verify-release "$web/www/Product.info" --key "$upd/Product_v2.exe" 2>&1 | sed 's/^/  /' || true

echo "== asking the running agent to check now"
"$KAVRIX_WINE" "$win/kavrix-msgbox-helper.exe" /WAIT=120000 "/OUT=Z:${work//\//\\}\\box.txt" /PRESS=0 &
helper=$!
"$KAVRIX_WINE" 'C:\KavrixUpdateExample\Product_AU.exe' /TEST=0
for _ in $(seq 1 240); do
  grep -q 'hash mismatch' "$target/X_Product_AU.log" && break
  [ "$(version)" = 3 ] && break
  [ "$(grep -c 'PerformAutoUpdate() - END' "$target/X_Product_AU.log")" -ge 2 ] && break
  sleep 0.5
done
if grep -q 'hash mismatch' "$target/X_Product_AU.log"; then wait "$helper"; else kill "$helper" 2>/dev/null; fi
echo "== the agent's run log of this check"
tr -d '\r' <"$target/X_Product_AU.log" | sed -n '/AU_PerformUpdateCycle/,$p' |
  grep -E 'GetOkToPerformAU|Download (START|END)|ERROR|refused|PerformAutoUpdate' | sed 's/^/  /'
[ -s "$work/box.txt" ] && { echo "== the box the agent showed"; tr -d '\r' <"$work/box.txt" | sed 's/^/  /'; }
echo "  VersionOriginal=$(version)"
sed 's/^/  /' "$target/readme.txt"
refused=yes
grep -q 'hash mismatch' "$target/X_Product_AU.log" || refused=no
[ "$(version)" = 2 ] || refused=no
grep -q TAMPERED "$target/readme.txt" && refused=no
[ -e "$target/Product_v3.exe" ] && refused=no
grep -q 'SHA-256' "$work/box.txt" 2>/dev/null || refused=no
if [ "$refused" != yes ]; then
  echo "the agent did not refuse the tampered package by its SHA-256" >&2
  exit 1
fi
echo "the agent refused the tampered package by its SHA-256 and kept version 2"
