#!/bin/bash
# Agent check benchmark: the bytes a vendor's server sends for one check of
# an installed agent, counted in nginx's access log (body bytes, and all bytes
# with the headers), in two cases:
#   - no release: the server announces the version that is installed;
#   - a release: it announces version 2 and its package (20 MB of noise and
#     the sample engine), which the agent fetches and installs.
# Before: the agent built from commit 3829801 by that commit's builder
# (tests/bench/baseline.sh), which knows no signatures. After: today's agent,
# signed, with the .info signed by `kavrix-pack release` and its .sig beside it.
# Each check is one start of the agent with a check due, until its run log
# says the check (and the update) ended; then the agent is stopped.
#
# usage: bench_agent.sh BUILD_DIR (absolute; inside tests/wine/session.sh)
# KAVRIX_BENCH_KEEP=1 keeps BUILD_DIR/bench-agent (run logs, nginx's log).
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
bin=$build/win$KAVRIX_WINE_BITS
pack=$build/bench/kavrix-pack
work=$build/bench-agent
[ "$KAVRIX_WINE_BITS" = 32 ] && arch=i686 || arch=x86_64
old=$build/bench-baseline

nginx_pid="" nginx_watch=""
cleanup() {
  for p in $nginx_pid $nginx_watch; do pkill -P "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
  [ -n "${KAVRIX_BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

for f in "$pack" "$bin/kavrix-stub.exe" "$bin/kavrix-sample-engine.exe"; do
  [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }
done
echo "-- building the agent of commit 3829801"
"$here/baseline.sh" "$build" "$arch"

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2fx", a/b; else print "n/a"}'; }
# Linux pids of the Wine processes of an agent copy under this benchmark's folder.
copies() {
  local p
  for p in /proc/[0-9]*; do
    { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null | grep -q "bench-agent.*X_Product_AU.exe" && basename "$p"
  done
  return 0
}

rm -rf "$work"
mkdir -p "$work/www" "$work/payload" "$work/keys"
read -r port nginx_pid nginx_watch < <("$src/tests/web/nginx.sh" "$work/nginx" "$work/www" 1800)
url=http://127.0.0.1:$port
access_log=$work/nginx/logs/access.log
head -c 20000000 /dev/urandom >"$work/payload/data.bin"
cp "$bin/kavrix-sample-engine.exe" "$work/payload/"
"$pack" keygen "$work/keys/bench" >"$work/keygen.txt" 2>&1 || { cat "$work/keygen.txt" >&2; exit 1; }

# variant: "before" or "after"; sets vpack, vstub, vkeys.
variant() {
  if [ "$1" = before ]; then
    vpack=$old/native/kavrix-pack vstub=$old/$arch/kavrix-stub.exe vkeys=()
  else
    vpack=$pack vstub=$bin/kavrix-stub.exe vkeys=("AutoUpdate.PublicKeys=$work/keys/bench.pub.pem")
  fi
}

# One check. $1 variant, $2 "none" or "release". Sets req (the requests, one
# "METHOD PATH STATUS BODY" line each), body, all, pkg.
check() {
  variant "$1"
  local dir=$work/$1-$2 product target www=$work/www
  product=$dir/product target=$dir/installed
  rm -rf "$dir" "$www"/*
  mkdir -p "$product" "$dir/out"
  local au=("AutoUpdate.URL=$url" AutoUpdate.InfoFile=Product.info AutoUpdate.AgentName=Product_AU.exe
            AutoUpdate.Token=bench-token "${vkeys[@]}")
  "$vpack" build Stub="$vstub" Files="$work/payload" Engine="kavrix-sample-engine.exe*" IsAgent=1 Log=yes \
    "${au[@]}" Output="$product/Product_AU.exe" >/dev/null
  "$vpack" build Stub="$vstub" Files="$work/payload" Level=1 \
    "Engine=kavrix-sample-engine.exe* /target=$(winpath "$target")" "${au[@]}" Output="$dir/Product_v2.exe" >/dev/null
  pkg=$(stat -c %s "$dir/Product_v2.exe")
  printf '[OriginalSetup]\r\nVersionOriginal=1\r\nStamp=1\r\nProbeSecondsInterval=86400\r\nProbeSecondsLast=0\r\n' \
    >"$product/Product.original"
  printf 'ReAskSecondsInterval=0\r\nReAskSecondsLast=0\r\n[Directories]\r\nTargetDir=%s\r\n' "$(winpath "$product")" \
    >>"$product/Product.original"
  local version=1
  [ "$2" = release ] && version=2
  printf '[NewSetup]\r\nVersionNew=%s\r\nStamp=2\r\nDownloadURL_UPDATE=%s\r\nValidVersions=\r\n' "$version" "$url" \
    >"$dir/Product.info"
  printf 'ShutDownMethod=Don'"'"'t Shut Down\r\nRestartProcess=0\r\n' >>"$dir/Product.info"
  if [ "$1" = before ]; then
    printf 'NameOfUpdateFile=Product_v2.exe\r\nSizeOfUpdateFile=%s\r\n' "$pkg" >>"$dir/Product.info"
    cp "$dir/Product.info" "$dir/Product_v2.exe" "$www/"
  else
    "$pack" release --key "$work/keys/bench.key.pem" --info "$dir/Product.info" --update "$dir/Product_v2.exe" \
      --out "$www" >/dev/null
  fi

  local lines end="GetOkToPerformAU = "
  [ "$2" = release ] && end="PerformAutoUpdate() - END"
  lines=$(wc -l <"$access_log")
  # A copy still running would take the check (they share one window class).
  [ -z "$(copies)" ] || { echo "$1, $2: an agent copy of an earlier check still runs" >&2; exit 1; }
  "$KAVRIX_WINE" "$product/Product_AU.exe" >/dev/null 2>&1 || true
  for _ in $(seq 1 1200); do grep -qF "$end" "$product/X_Product_AU.log" 2>/dev/null && break; sleep 0.1; done
  grep -qF "$end" "$product/X_Product_AU.log" 2>/dev/null ||
    { echo "$1, $2: the check did not end (run log $product/X_Product_AU.log)" >&2; exit 1; }
  if [ "$2" = release ]; then
    # After an update the agent starts itself again: stop the new copy, not
    # the old one that is ending anyway.
    for _ in $(seq 1 600); do
      [ "$(grep -c "=== START === .*X_Product_AU.exe" "$product/X_Product_AU.log")" -ge 2 ] && break
      sleep 0.1
    done
  fi
  "$KAVRIX_WINE" "$product/Product_AU.exe" /STOP=0 >/dev/null 2>&1 || true
  for _ in $(seq 1 600); do [ -z "$(copies)" ] && break; sleep 0.1; done
  [ -z "$(copies)" ] || { echo "$1, $2: the agent did not stop" >&2; exit 1; }
  if [ "$2" = release ]; then
    grep -q '^VersionOriginal=2' "$product/Product.original" &&
      cmp -s "$work/payload/data.bin" "$target/data.bin" ||
      { echo "$1: the update was not installed (run log $product/X_Product_AU.log)" >&2; exit 1; }
  fi
  # nginx logs a request when it is done with it, also one the client left
  # early: wait until the log stays the same for a second.
  local size=-1 still=0
  for _ in $(seq 1 300); do
    if [ "$(stat -c %s "$access_log")" = "$size" ]; then still=$((still + 1)); else still=0; fi
    [ "$still" -ge 10 ] && break
    size=$(stat -c %s "$access_log")
    sleep 0.1
  done
  local log
  log=$(tail -n +"$((lines + 1))" "$access_log")
  req=$(awk '{print substr($6, 2), $7, $9, $10}' <<<"$log")
  body=$(awk '{n += $10} END {print n + 0}' <<<"$log")
  all=$(awk '{for (i = NF; i > 0; i--) if ($i ~ /^sent=/) {n += substr($i, 6); break}} END {print n + 0}' <<<"$log")
}

declare -A B A N
for v in before after; do
  for c in none release; do
    echo "-- $v, $([ "$c" = none ] && echo "no release" || echo "a release")"
    check "$v" "$c"
    sed 's/^/   /' <<<"$req"
    B[$v-$c]=$body A[$v-$c]=$all N[$v-$c]=$(wc -l <<<"$req")
    [ "$c" = release ] && eval "pkg_$v=$pkg"
  done
done

echo
echo "Bytes nginx sent for one agent check (Wine $("$KAVRIX_WINE" --version), ${KAVRIX_WINE_BITS}-bit programs)"
echo "update package: $pkg_before bytes before, $pkg_after bytes after"
printf '  %-34s %9s %14s %14s\n' "" requests "body bytes" "all bytes"
for c in none release; do
  for v in before after; do
    label="$([ "$c" = none ] && echo "no release" || echo "a release"), $v"
    [ "$v" = before ] && label="$label (3829801)" || label="$label (signed)"
    printf '  %-34s %9s %14s %14s\n' "$label" "${N[$v-$c]}" "${B[$v-$c]}" "${A[$v-$c]}"
  done
  printf '  %-34s %9s %14s %14s\n' "  after / before" "" "$(ratio "${B[after-$c]}" "${B[before-$c]}")" \
    "$(ratio "${A[after-$c]}" "${A[before-$c]}")"
done
printf '  %-34s %9s %14s\n' "a release, body / package size" "" \
  "$(ratio "${B[before-release]}" "$pkg_before") before, $(ratio "${B[after-release]}" "$pkg_after") after"
