#!/bin/bash
# The shipped stub's size against the stub of commit 3829801, before signed
# releases and the transfer work (built by tests/bench/baseline.sh with the
# same compilers), and the bound that `make test` checks.
# usage: bench_stub_size.sh BUILD_DIR (absolute)
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
bound=$(sed -n 's/^STUB_MAX_BYTES *:= *//p' "$here/../../Makefile")
now=$build/win32/kavrix-stub.exe
[ -f "$now" ] || { echo "missing $now" >&2; exit 1; }
"$here/baseline.sh" "$build" i686
before=$(stat -c %s "$build/bench-baseline/i686/kavrix-stub.exe")
after=$(stat -c %s "$now")
printf 'stub (32-bit), before (3829801): %9d bytes\n' "$before"
printf 'stub (32-bit), now:              %9d bytes  (+%d, %s)\n' "$after" "$((after - before))" \
  "$(awk -v a="$after" -v b="$before" 'BEGIN {printf "%.3fx", a / b}')"
printf 'bound checked by make test:      %9d bytes  (%d left)\n' "$bound" "$((bound - after))"
