#!/bin/bash
# kestrane-printer-app against kestrane print (by hand, not a test):
#  1. a 4096 x 4096 PWG raster job through ipptool to a socket device on loopback,
#     against kestrane print of the same pixels, in megapixels per second;
#  2. the server's peak memory (VmHWM) for a job of 2000 rows and of 20000 rows.
#   bench/printer-app/bench.sh [BUILD_DIR]
set -u
here=$(cd "$(dirname "$0")" && pwd)
src=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
. "$src/tests/printer-app/lib.sh" "$build" "$src"
cd "$PA_WORK"

# pattern.png W H: 32-pixel colour tiles (the same formula as make_raster --blocks).
png() {
  python3 - "$1" "$2" "$3" <<'PY'
import struct, sys, zlib
out, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
z = zlib.compressobj(1)
data = bytearray()
for y in range(h):
    py = y // 32 * 32
    row = bytearray(b"\0")
    for x in range(0, w, 32):
        px = x
        row += bytes((px * 255 // (w - 1), py * 255 // (h - 1), (px + py) & 255)) * min(32, w - x)
    data += z.compress(bytes(row))
data += z.flush()
with open(out, "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", bytes(data)) + chunk(b"IEND", b""))
PY
}

mpx() { python3 -c "print(f'{$1 * $2 / 1e6 / $3:.2f}')"; }

start_listener "$PA_WORK/out.prn"
pa_start
pa_add CJ70 "socket://127.0.0.1:$LPORT"
png big.png 4096 4096
"$build/tests/make_raster" big.pwg --image big.png --dpi 360 || fail "make_raster"
# Warm the ink-table cache for both sides first.
KESTRANE_REGISTRY="$PA_WORK/ref.ini" "$kestrane" print big.png --dpi 360 -o warm.prn --quiet
t0=$(date +%s.%N)
KESTRANE_REGISTRY="$PA_WORK/ref.ini" "$kestrane" print big.png --dpi 360 -o ref.prn --quiet || fail "kestrane print"
t1=$(date +%s.%N)
: > out.prn
t2=$(date +%s.%N)
ipptool -T 600 -t -d jobname=big -d noise=5 -d filetype=image/pwg-raster -f big.pwg "$PA_URI" "$src/tests/printer-app/print-job.test" > /dev/null ||
  fail "ipptool"
t3=$(date +%s.%N)
wait_size out.prn "$(stat -c %s ref.prn)"
k=$(python3 -c "print($t1 - $t0)"); a=$(python3 -c "print($t3 - $t2)")
echo "4096 x 4096: kestrane print $(mpx 4096 4096 "$k") Mpx/s (${k%????} s), printer app via ipptool $(mpx 4096 4096 "$a") Mpx/s (${a%????} s): $(python3 -c "print(f'{100 * $k / $a:.0f}')") %"
pa_stop

for rows in 2000 20000; do
  "$build/tests/make_raster" tall.pwg --pattern 4096x$rows --blocks --dpi 360 || fail "make_raster"
  pa_start
  PA_URI="ipp://127.0.0.1:$PA_PORT/ipp/print/CJ70"
  id=$(submit "$PA_URI" tall.pwg image/pwg-raster -T 600) || fail "submit $rows"
  job_state "$PA_URI" "$id" > /dev/null
  echo "4096 x $rows rows: peak memory of the server $(grep VmHWM /proc/$PA_SERVER/status | awk '{print $2, $3}')"
  pa_stop
done
