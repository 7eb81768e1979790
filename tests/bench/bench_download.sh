#!/bin/bash
# Download benchmark: a web installer fetches its package of about 100 MB from
# nginx on loopback. Under the same Wine, in the same rounds:
#   - the stub (its "DownloadTime:" debug line: from the request to the file in place),
#   - the least MinGW WinINet loop (64 KiB reads, WriteFile), the limit for us,
#   - and curl, natively, for reference.
# Rounds are interleaved; medians are reported, every value is shown.
#
# usage: bench_download.sh BUILD_DIR (absolute; inside tests/wine/session.sh)
# KAVRIX_BENCH_RUNS=n sets the rounds (default 3).
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
bin=$build/win$KAVRIX_WINE_BITS
pack=$build/bench/kavrix-pack
runs=${KAVRIX_BENCH_RUNS:-3}
work=$build/bench-download

viewer_pid="" nginx_pid="" nginx_watch=""
cleanup() {
  for p in $viewer_pid $nginx_pid $nginx_watch; do pkill -P "$p" 2>/dev/null; kill "$p" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

for f in "$pack" "$bin/kavrix-stub.exe" "$bin/kavrix-bench-download.exe" "$bin/kavrix-debugview.exe" \
         "$bin/kavrix-sample-engine.exe"; do
  [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "missing curl" >&2; exit 1; }

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a/b}'; }

rm -rf "$work"
mkdir -p "$work/payload" "$work/www" "$work/installer" "$work/out"
read -r port nginx_pid nginx_watch < <("$src/tests/web/nginx.sh" "$work/nginx" "$work/www" 1800)
url=http://127.0.0.1:$port

echo "-- package"
head -c 100000000 /dev/urandom >"$work/payload/data.bin"
cp "$bin/kavrix-sample-engine.exe" "$work/payload/"
"$pack" web Stub="$bin/kavrix-stub.exe" Files="$work/payload" Level=1 \
  "Engine=kavrix-sample-engine.exe* /target=$(winpath "$work/out")" Output="$work/installer/setup.exe" \
  Download.URL="$url" Download.PackageFile=bench_pkg.exe Download.Token=bench >/dev/null
mv "$work/installer/bench_pkg.exe" "$work/www/"
pkg_bytes=$(stat -c %s "$work/www/bench_pkg.exe")

run_stub() {
  local log=$work/debug.txt
  rm -f "$log"
  "$KAVRIX_WINE" "$bin/kavrix-debugview.exe" "/out=$(winpath "$log")" &
  viewer_pid=$!
  for _ in $(seq 1 600); do [ -e "$log" ] && break; sleep 0.05; done
  timeout 600 "$KAVRIX_WINE" "$work/installer/setup.exe" >/dev/null 2>&1 || true
  for _ in $(seq 1 100); do grep -q "DownloadTime:" "$log" && break; sleep 0.1; done
  kill "$viewer_pid" 2>/dev/null || true; wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=""
  stub_ms=$(sed -n 's/.*DownloadTime: *\([0-9]*\) MS.*/\1/p' "$log" | tail -1)
  [ -n "$stub_ms" ] || { echo "no DownloadTime line from the stub" >&2; exit 1; }
  cmp -s "$work/payload/data.bin" "$work/out/data.bin" || { echo "stub: installed data differ" >&2; exit 1; }
  rm -rf "$work/out"; mkdir -p "$work/out"
}

declare -a stub loop curl
for round in $(seq 1 "$runs"); do
  echo "-- round $round of $runs"
  rm -f "$work/loop.bin"; sync
  t=$("$KAVRIX_WINE" "$bin/kavrix-bench-download.exe" "$url/bench_pkg.exe" "$(winpath "$work/loop.bin")" | tr -d '\r')
  loop+=("${t%% *}")
  [ "${t#* }" = "$pkg_bytes" ] || { echo "loop: got ${t#* } of $pkg_bytes bytes" >&2; exit 1; }
  rm -f "$work/loop.bin"

  rm -f "$work/curl.bin"; sync
  t=$(curl -s -o "$work/curl.bin" -w '%{time_total}' "$url/bench_pkg.exe")
  curl+=("$(awk -v s="$t" 'BEGIN {printf "%d", s*1000}')")
  cmp -s "$work/curl.bin" "$work/www/bench_pkg.exe" || { echo "curl: file differs" >&2; exit 1; }
  rm -f "$work/curl.bin"

  sync
  run_stub
  stub+=("$stub_ms")
done

s=$(median "${stub[@]}"); l=$(median "${loop[@]}"); c=$(median "${curl[@]}")
echo
echo "Download of a $pkg_bytes-byte package from nginx on 127.0.0.1"
echo "Wine $("$KAVRIX_WINE" --version), ${KAVRIX_WINE_BITS}-bit programs; median of $runs rounds [each round]"
printf '  %-44s %7s ms  [%s]\n' "stub, request to file in place" "$s" "${stub[*]}"
printf '  %-44s %7s ms  [%s]\n' "MinGW WinINet loop (64 KiB reads), Wine" "$l" "${loop[*]}"
printf '  %-44s %7s ms  [%s]\n' "curl, native" "$c" "${curl[*]}"
printf '  %-44s %7s     target <= 1.20\n' "stub / MinGW loop" "$(ratio "$s" "$l")"
printf '  %-44s %7s\n' "stub / curl" "$(ratio "$s" "$c")"
printf '  %-44s %7s\n' "MinGW loop / curl" "$(ratio "$l" "$c")"
