#!/bin/sh
# The shipped stub rides in every installer and agent file; it must stay within
# its bound. The size is exact, so this is a plain check.
# usage: stub_size.sh STUB_FILE MAX_BYTES
set -eu
size=$(stat -c %s "$1")
if [ "$size" -gt "$2" ]; then
  echo "$1: $size bytes, above the bound of $2 bytes" >&2
  exit 1
fi
echo "$1: $size bytes (bound $2)"
