#!/bin/bash
# Builds the programs as they were before signed releases and the transfer
# work (commit 3829801), for the benchmarks that compare against them: that
# commit's sources from this repository's history, its builder and PE header
# tool natively, and its stub for each MinGW architecture asked for. Kept
# under BUILD_DIR/bench-baseline between runs and rebuilt only when missing.
# Afterwards:
#   BUILD_DIR/bench-baseline/native/kavrix-pack
#   BUILD_DIR/bench-baseline/ARCH/kavrix-stub.exe
# usage: baseline.sh BUILD_DIR ARCH... (ARCH: i686 or x86_64)
set -euo pipefail
commit=3829801
build=$1; shift
src=$(cd "$(dirname "$0")/../.." && pwd)
base=$build/bench-baseline

quiet() {  # runs a build step; its output only when it fails
  "$@" >"$base/step.log" 2>&1 || { tail -n 30 "$base/step.log" >&2; echo "baseline: failed: $*" >&2; exit 1; }
}

mkdir -p "$base"
if [ "$(cat "$base/src.commit" 2>/dev/null)" != "$commit" ]; then
  git -C "$src" cat-file -e "$commit^{commit}" 2>/dev/null ||
    { echo "baseline: commit $commit is not in $src (a git checkout with its history is needed)" >&2; exit 1; }
  rm -rf "$base/src" "$base/native" "$base"/i686 "$base"/x86_64
  mkdir -p "$base/src"
  git -C "$src" archive "$commit" | tar -x -C "$base/src"
  echo "$commit" >"$base/src.commit"
fi
if [ ! -x "$base/native/kavrix-pack" ] || [ ! -x "$base/native/kavrix-pefix" ]; then
  quiet cmake -S "$base/src" -B "$base/native" -DCMAKE_BUILD_TYPE=Release
  quiet cmake --build "$base/native" -j"$(nproc)" --target kavrix-pack kavrix-pefix
fi
for arch in "$@"; do
  [ -x "$base/$arch/kavrix-stub.exe" ] && continue
  quiet cmake -S "$base/src" -B "$base/$arch" -DCMAKE_TOOLCHAIN_FILE="$base/src/cmake/mingw-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DKAVRIX_HOST_TOOLS="$base/native"
  quiet cmake --build "$base/$arch" -j"$(nproc)" --target kavrix-stub
done
rm -f "$base/step.log"
