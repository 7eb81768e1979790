#!/bin/bash
# Download benchmark: a web installer fetches its package of about 100 MB from
# nginx on loopback. Under the same Wine, in the same rounds:
#   - the stub (its "DownloadTime:" debug line: from the request to the file in place),
#     with the package unpinned, pinned (its SHA-256 in the download record, hashed
#     as it arrives), and resumed from a part file holding the first half (as a cut
#     at half leaves it);
#   - the stub unpinned and pinned again from a server paced at 50 MB/s (a fast
#     real network), where the hash can overlap the waits for the network;
#   - the least MinGW WinINet loop (64 KiB reads, WriteFile), the limit for us,
#   - the system's bare SHA-256 of the same bytes (bcrypt, in memory),
#   - and curl, natively, for reference.
# Bytes sent per stub run come from nginx's access log.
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

viewer_pid="" nginx_pid="" nginx_watch="" paced_pid=""
cleanup() {
  for p in $viewer_pid $nginx_pid $nginx_watch $paced_pid; do pkill -P "$p" 2>/dev/null || true; kill "$p" 2>/dev/null || true; done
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

# Copies the web installer SRC to DST with URL as its download URL and PIN
# (may be empty) as its package SHA-256 (items 0 and 5 of the download record).
set_record() {
  python3 - "$1" "$2" "$3" "$4" <<'PY'
import struct, sys
src, dst, url, pin = sys.argv[1:5]
data = bytearray(open(src, "rb").read())
trailer = data[-74:]
header_pos = struct.unpack_from("<I", trailer, 4)[0]
pos, strings = header_pos, []
for _ in range(3):
    n = struct.unpack_from("<I", data, pos)[0]
    strings.append(bytes(data[pos + 4:pos + 4 + n]))
    pos += 4 + n
record = strings[2].decode("latin-1")
items = record[1:-1].split(record[0])
items = (items + [""] * 6)[:max(6, len(items))]
items[0], items[5] = url, pin
strings[2] = (record[0] + record[0].join(items) + record[0]).encode("latin-1")
trailer[16:20] = struct.pack("<I", 1234)  # no checksum over the rewritten header
out = bytearray(data[:header_pos])
for s in strings:
    out += struct.pack("<I", len(s)) + s
out += trailer
end = len(out)
out[248:256] = struct.pack("<II", end >> 32, end & 0xFFFFFFFF)
open(dst, "wb").write(out)
PY
}

rm -rf "$work"
mkdir -p "$work/payload" "$work/www" "$work/installer" "$work/out"
read -r port nginx_pid nginx_watch < <("$src/tests/web/nginx.sh" "$work/nginx" "$work/www" 1800)
url=http://127.0.0.1:$port
access_log=$work/nginx/logs/access.log

echo "-- package"
head -c 100000000 /dev/urandom >"$work/payload/data.bin"
cp "$bin/kavrix-sample-engine.exe" "$work/payload/"
"$pack" web Stub="$bin/kavrix-stub.exe" Files="$work/payload" Level=1 \
  "Engine=kavrix-sample-engine.exe* /target=$(winpath "$work/out")" Output="$work/installer/built.exe" \
  Download.URL="$url" Download.PackageFile=bench_pkg.exe Download.Token=bench >/dev/null
mv "$work/installer/bench_pkg.exe" "$work/www/"
pkg_bytes=$(stat -c %s "$work/www/bench_pkg.exe")
pkg_sha=$(sha256sum "$work/www/bench_pkg.exe" | cut -d' ' -f1)
set_record "$work/installer/built.exe" "$work/installer/setup.exe" "$url" ""
set_record "$work/installer/built.exe" "$work/installer/pinned.exe" "$url" "$pkg_sha"

# The paced server: the package with its length and date at 50 MB/s.
pace=50000000
python3 - "$work/www/bench_pkg.exe" "$work/paced.port" "$pace" <<'PY' &
import email.utils, http.server, os, sys, time
path, port_file, rate = sys.argv[1], sys.argv[2], int(sys.argv[3])
class Paced(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_HEAD(self): self.do_GET()
    def do_GET(self):
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Length", str(size))
        self.send_header("Last-Modified", email.utils.formatdate(os.path.getmtime(path), usegmt=True))
        self.end_headers()
        if self.command == "HEAD": return
        start, sent = time.monotonic(), 0
        with open(path, "rb") as f:
            while piece := f.read(1 << 18):
                self.wfile.write(piece)
                sent += len(piece)
                ahead = start + sent / rate - time.monotonic()
                if ahead > 0: time.sleep(ahead)
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Paced)
open(port_file + ".tmp", "w").write(str(server.server_address[1]))
os.replace(port_file + ".tmp", port_file)
end = time.monotonic() + 1800
while time.monotonic() < end: server.handle_request()
PY
paced_pid=$!
for _ in $(seq 1 100); do [ -s "$work/paced.port" ] && break; sleep 0.05; done
paced_url=http://127.0.0.1:$(cat "$work/paced.port")
set_record "$work/installer/built.exe" "$work/installer/paced.exe" "$paced_url" ""
set_record "$work/installer/built.exe" "$work/installer/paced-pinned.exe" "$paced_url" "$pkg_sha"

# The part file a download cut at half leaves: the first half, under the name
# that carries the package's length and Last-Modified (packed as a FAT date).
temp_win=$("$KAVRIX_WINE" cmd /c 'echo %TEMP%' 2>/dev/null | tr -d '\r')
temp_unix=$("$KAVRIX_WINE" winepath -u "$temp_win" 2>/dev/null | tr -d '\r')
modified=$(curl -sI "$url/bench_pkg.exe" | sed -n 's/^Last-Modified: *//Ip' | tr -d '\r')
part_name=$(python3 - "$pkg_bytes" "$modified" <<'PY'
import email.utils, sys
size, modified = int(sys.argv[1]), sys.argv[2]
t = email.utils.parsedate_to_datetime(modified)
fat = ((t.year - 1980) << 9 | t.month << 5 | t.day) << 16 | (t.hour << 11 | t.minute << 5 | t.second // 2)
print("bench_pkg.exe.%d" % ((size + fat) & 0xFFFFFFFF))
PY
)
half=$((pkg_bytes / 2))

sent_since() {  # body bytes nginx sent for the package after log line $1
  tail -n +"$(($1 + 1))" "$access_log" | awk '$7 == "/bench_pkg.exe" {n += $10} END {print n + 0}'
}

run_stub() {  # installer; sets stub_ms, stub_sent
  local log=$work/debug.txt lines
  rm -f "$log"
  lines=$(wc -l <"$access_log")
  "$KAVRIX_WINE" "$bin/kavrix-debugview.exe" "/out=$(winpath "$log")" &
  viewer_pid=$!
  for _ in $(seq 1 600); do [ -e "$log" ] && break; sleep 0.05; done
  timeout 600 "$KAVRIX_WINE" "$1" >/dev/null 2>&1 || true
  for _ in $(seq 1 100); do grep -q "DownloadTime:" "$log" && break; sleep 0.1; done
  kill "$viewer_pid" 2>/dev/null || true; wait "$viewer_pid" 2>/dev/null || true
  viewer_pid=""
  stub_ms=$(sed -n 's/.*DownloadTime: *\([0-9]*\) MS.*/\1/p' "$log" | tail -1)
  [ -n "$stub_ms" ] || { echo "no DownloadTime line from the stub ($1)" >&2; exit 1; }
  cmp -s "$work/payload/data.bin" "$work/out/data.bin" || { echo "stub: installed data differ ($1)" >&2; exit 1; }
  rm -rf "$work/out"; mkdir -p "$work/out"
  for _ in $(seq 1 50); do [ "$(wc -l <"$access_log")" -gt "$lines" ] && break; sleep 0.1; done
  stub_sent=$(sent_since "$lines")
}

declare -a stub pinned resumed paced pacedpin loop hash curl
for round in $(seq 1 "$runs"); do
  echo "-- round $round of $runs"
  rm -f "$work/loop.bin"; sync
  t=$("$KAVRIX_WINE" "$bin/kavrix-bench-download.exe" "$url/bench_pkg.exe" "$(winpath "$work/loop.bin")" | tr -d '\r')
  loop+=("${t%% *}")
  [ "${t#* }" = "$pkg_bytes" ] || { echo "loop: got ${t#* } of $pkg_bytes bytes" >&2; exit 1; }
  rm -f "$work/loop.bin"

  t=$("$KAVRIX_WINE" "$bin/kavrix-bench-download.exe" --hash "$(winpath "$work/www/bench_pkg.exe")" | tr -d '\r')
  hash+=("${t%% *}")

  rm -f "$work/curl.bin"; sync
  t=$(curl -s -o "$work/curl.bin" -w '%{time_total}' "$url/bench_pkg.exe")
  curl+=("$(awk -v s="$t" 'BEGIN {printf "%d", s*1000}')")
  cmp -s "$work/curl.bin" "$work/www/bench_pkg.exe" || { echo "curl: file differs" >&2; exit 1; }
  rm -f "$work/curl.bin"

  sync
  run_stub "$work/installer/setup.exe"
  stub+=("$stub_ms"); stub_sent_whole=$stub_sent
  [ "$stub_sent" = "$pkg_bytes" ] || echo "   unpinned run: nginx sent $stub_sent bytes for a $pkg_bytes-byte package"

  sync
  run_stub "$work/installer/pinned.exe"
  pinned+=("$stub_ms")

  head -c "$half" "$work/www/bench_pkg.exe" >"$temp_unix/$part_name"
  sync
  run_stub "$work/installer/setup.exe"
  resumed+=("$stub_ms"); stub_sent_resumed=$stub_sent
  [ ! -e "$temp_unix/$part_name" ] || { echo "the part file was not taken up" >&2; exit 1; }

  sync
  run_stub "$work/installer/paced.exe"
  paced+=("$stub_ms")
  sync
  run_stub "$work/installer/paced-pinned.exe"
  pacedpin+=("$stub_ms")
done

s=$(median "${stub[@]}"); p=$(median "${pinned[@]}"); r=$(median "${resumed[@]}")
l=$(median "${loop[@]}"); h=$(median "${hash[@]}"); c=$(median "${curl[@]}")
ps=$(median "${paced[@]}"); pp=$(median "${pacedpin[@]}")
echo
echo "Download of a $pkg_bytes-byte package from nginx on 127.0.0.1"
echo "Wine $("$KAVRIX_WINE" --version), ${KAVRIX_WINE_BITS}-bit programs; median of $runs rounds [each round]"
printf '  %-44s %7s ms  [%s]\n' "stub, request to file in place" "$s" "${stub[*]}"
printf '  %-44s %7s ms  [%s]\n' "stub, pinned (SHA-256 as it arrives)" "$p" "${pinned[*]}"
printf '  %-44s %7s ms  [%s]\n' "stub, resumed from half" "$r" "${resumed[*]}"
printf '  %-44s %7s ms  [%s]\n' "stub, server paced at $((pace / 1000000)) MB/s" "$ps" "${paced[*]}"
printf '  %-44s %7s ms  [%s]\n' "stub, pinned, server paced" "$pp" "${pacedpin[*]}"
printf '  %-44s %7s ms  [%s]\n' "MinGW WinINet loop (64 KiB reads), Wine" "$l" "${loop[*]}"
printf '  %-44s %7s ms  [%s]\n' "bcrypt SHA-256 of the bytes, Wine" "$h" "${hash[*]}"
printf '  %-44s %7s ms  [%s]\n' "curl, native" "$c" "${curl[*]}"
printf '  %-44s %7s     target <= 1.20\n' "stub / MinGW loop" "$(ratio "$s" "$l")"
printf '  %-44s %7s     goal <= 1.15\n' "pinned / unpinned" "$(ratio "$p" "$s")"
printf '  %-44s %7s     floor <= 1.00\n' "pinned / (unpinned + 1.1 x bare hash)" \
  "$(awk -v p="$p" -v s="$s" -v h="$h" 'BEGIN {printf "%.2f", p / (s + 1.1 * h)}')"
printf '  %-44s %7s\n' "(pinned - unpinned) / bare hash" "$(awk -v p="$p" -v s="$s" -v h="$h" 'BEGIN {printf "%.2f", (p - s) / h}')"
printf '  %-44s %7s     goal <= 1.15\n' "pinned / unpinned, server paced" "$(ratio "$pp" "$ps")"
printf '  %-44s %7s\n' "resumed / whole (time)" "$(ratio "$r" "$s")"
printf '  %-44s %7s     (%s of %s bytes sent)\n' "resumed / whole (bytes from nginx's log)" \
  "$(ratio "$stub_sent_resumed" "$stub_sent_whole")" "$stub_sent_resumed" "$stub_sent_whole"
printf '  %-44s %7s\n' "stub / curl" "$(ratio "$s" "$c")"
printf '  %-44s %7s\n' "MinGW loop / curl" "$(ratio "$l" "$c")"
