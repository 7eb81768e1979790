#!/bin/bash
# Idle benchmark: the agent copy as it lives beside the product all day (no
# check due), against the least program of its kind (a hidden window with a
# one-second timer, kavrix-idle-baseline) under the same Wine, side by side:
# resident memory after settling, and CPU time over the same 60 s.
# Target: both within 1.2x of the baseline.
#
# usage: bench_idle.sh BUILD_DIR (absolute; inside tests/wine/session.sh)
# KAVRIX_IDLE_SECONDS=n sets the measured span (default 60).
set -euo pipefail
build=$1
bin=$build/win$KAVRIX_WINE_BITS
pack=$build/bench/kavrix-pack
span=${KAVRIX_IDLE_SECONDS:-60}
work=$build/bench-idle

base_pid=""
cleanup() {
  [ -n "$base_pid" ] && kill "$base_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for f in "$pack" "$bin/kavrix-stub.exe" "$bin/kavrix-idle-baseline.exe" "$bin/kavrix-sample-engine.exe"; do
  [ -x "$f" ] || { echo "missing $f" >&2; exit 1; }
done

winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
# "n/a" when the baseline measured nothing (CPU time counts in 10 ms steps).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2fx", a/b; else print "n/a"}'; }
# Linux pid of the Wine process whose command line names the program (our work folder only).
pid_of() {
  local name=$1 p
  for p in /proc/[0-9]*; do
    { tr '\0' ' ' <"$p/cmdline"; } 2>/dev/null | grep -q "bench-idle.*$name" && { basename "$p"; return 0; }
  done
  return 1
}
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status"; }
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

rm -rf "$work"
mkdir -p "$work/payload" "$work/product" "$work/www"
cp "$bin/kavrix-sample-engine.exe" "$work/payload/"
cp "$bin/kavrix-idle-baseline.exe" "$work/"
"$pack" build Stub="$bin/kavrix-stub.exe" Files="$work/payload" Engine="kavrix-sample-engine.exe*" IsAgent=1 \
  AutoUpdate.URL="$(winpath "$work/www")" AutoUpdate.InfoFile=Product.info AutoUpdate.AgentName=Product_AU.exe \
  AutoUpdate.Token=bench AutoUpdate.Unsigned=yes Output="$work/product/Product_AU.exe" >/dev/null
# No check is due all day: the copy only counts its ticks.
printf '[OriginalSetup]\r\nVersionOriginal=1\r\nProbeSecondsInterval=-1\r\n' >"$work/product/Product.original"

"$KAVRIX_WINE" "$work/kavrix-idle-baseline.exe" &
base_pid=$!
"$KAVRIX_WINE" "$work/product/Product_AU.exe"
agent="" base=""
for _ in $(seq 1 600); do
  agent=$(pid_of 'X_Product_AU.exe' || true)
  base=$(pid_of 'kavrix-idle-baseline.exe' || true)
  [ -n "$agent" ] && [ -n "$base" ] && break
  sleep 0.1
done
[ -n "$agent" ] && [ -n "$base" ] || { echo "agent copy or baseline did not start" >&2; exit 1; }

sleep 5  # settle: start-up work is not idle cost
a0=$(cpu_ticks "$agent"); b0=$(cpu_ticks "$base")
sleep "$span"
a1=$(cpu_ticks "$agent"); b1=$(cpu_ticks "$base")
arss=$(rss_kb "$agent"); brss=$(rss_kb "$base")
hz=$(getconf CLK_TCK)
acpu=$(awk -v d=$((a1 - a0)) -v hz="$hz" 'BEGIN {printf "%.2f", d / hz}')
bcpu=$(awk -v d=$((b1 - b0)) -v hz="$hz" 'BEGIN {printf "%.2f", d / hz}')

"$KAVRIX_WINE" "$work/product/Product_AU.exe" /STOP=0
for _ in $(seq 1 300); do [ -d "/proc/$agent" ] || break; sleep 0.1; done

echo "idle agent copy:   resident ${arss} KiB, CPU ${acpu} s over ${span} s"
echo "idle baseline:     resident ${brss} KiB, CPU ${bcpu} s over ${span} s"
echo "ratio memory $(ratio "$arss" "$brss"), CPU $(ratio "$acpu" "$bcpu") (target: 1.2x or less)"
