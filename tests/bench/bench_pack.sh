#!/bin/sh
# Pack throughput and compression ratio of kavrix-pack for a mixed payload
# (text, program code, incompressible data) at zlib levels 1, 6 and 9, against
# the builder's former way (zlib on one thread) run side by side. Every package
# is verified (checksum and zlib inflate of every record). Median of 3 rounds.
# usage: bench_pack.sh BUILD_DIR (absolute); uses BUILD_DIR/bench/kavrix-pack.
set -e
build=$1
pack=$build/bench/kavrix-pack
stub=$build/win32/kavrix-stub.exe
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (Debian package time)" >&2; exit 1; }
work=$build/bench/pack-bench
rm -rf "$work"
mkdir -p "$work/payload/text" "$work/payload/code" "$work/payload/media"

# A fixed payload: the same bytes on every machine, except the program code,
# which is the machine's own libraries (real instruction streams).
python3 - "$work/payload" <<'PY'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(1)
words = [''.join(rnd.choice('abcdefghijklmnopqrstuvwxyz') for _ in range(rnd.randint(2, 10))) for _ in range(4000)]
for i in range(40):
    with open(os.path.join(root, 'text', 'doc%02d.txt' % i), 'w') as f:
        n = 0
        while n < 400_000:
            line = ' '.join(rnd.choice(words) for _ in range(rnd.randint(4, 14))) + '\n'
            f.write(line); n += len(line)
for i in range(4):
    with open(os.path.join(root, 'media', 'clip%d.bin' % i), 'wb') as f:
        f.write(rnd.randbytes(4_000_000))
PY
total=0
for lib in /usr/lib/x86_64-linux-gnu/*.so* /usr/bin/*; do
  [ -f "$lib" ] && [ ! -L "$lib" ] || continue
  size=$(stat -c %s "$lib")
  [ "$size" -le 4000000 ] || continue
  [ $((total + size)) -le 16000000 ] || break
  cp "$lib" "$work/payload/code/" 2>/dev/null || continue
  total=$((total + size))
done
cp "$stub" "$work/payload/Setup.exe"
input=$(du -sb "$work/payload" | cut -f1)
files=$(find "$work/payload" -type f | wc -l)
awk -v f="$files" -v i="$input" -v c="$total" 'BEGIN {
  printf "payload: %d files, %.1f MB (text 16 MB, program code %.1f MB, incompressible 16 MB)\n", f, i / 1048576, c / 1048576 }'

now() { date +%s%N; }
cores=$(nproc)
# One build; prints "wall-ns output-bytes cpu-seconds". Rest: environment.
pack_once() {
  out=$work/setup.exe
  t0=$(now)
  env "$@" /usr/bin/time -f "%U %S" -o "$work/cpu" "$pack" build -q Stub="$stub" Files="$work/payload" \
    Engine='Setup.exe*' Output="$out" Level=$level FileDate=0 Threads=$threads >/dev/null
  t1=$(now)
  "$pack" verify "$out" >/dev/null || { echo "verify failed" >&2; exit 1; }
  echo "$((t1 - t0)) $(stat -c %s "$out") $(awk '{ print $1 + $2 }' "$work/cpu")"
}
# The round of median wall time of three.
pack_median() {
  for _ in 1 2 3; do pack_once "$@"; done | sort -n | sed -n 2p
}

# Wall-clock throughput is what users see; CPU seconds show the compressor's own
# cost, which the load of a shared machine does not change.
echo "baseline: zlib on one thread, as the builder packed before; new: libdeflate on $cores threads"
printf '%-6s %-22s %10s %8s %8s %9s %8s\n' level variant "output MB" ratio "MB/s" "vs zlib" "CPU s"
for level in 1 6 9; do
  base=""
  for variant in "zlib, 1 thread" "libdeflate, 1 thread" "libdeflate, $cores threads"; do
    case $variant in
      zlib*) threads=1; envs="KAVRIX_PACK_ZLIB=1" ;;
      *", 1 thread") threads=1; envs="" ;;
      *) threads=0; envs="" ;;
    esac
    set -- $(pack_median $envs)
    [ -n "$base" ] || base=$1
    awk -v l="$level" -v v="$variant" -v t="$1" -v o="$2" -v c="$3" -v i="$input" -v b="$base" 'BEGIN {
      printf "%-6s %-22s %10.1f %8.3f %8.1f %8.2fx %8.2f\n", l, v, o / 1048576, o / i, i / 1048576 / (t / 1e9), b / t, c }'
  done
done
rm -rf "$work"
