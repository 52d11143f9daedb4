#!/bin/sh
# kestrane's image readers, measured through whole prints into files:
#  1. peak RSS for every input format at 2000 and 20000 rows of 14173 pixels
#     (it should stay flat: rows stream through; a reader that maps or holds
#     the image grows with it), and the speed of the large print;
#  2. the cost of colour-managed input: the same 14173 x 2000 TIFF with and
#     without an embedded profile (8-bit, and 16-bit through lcms2's 16-bit path).
# Everything is written under BUILD_DIR/bench/kestrane-run (about 1.8 GB at the peak).
# Usage: bench/kestrane/run.sh [BUILD_DIR] [ROWS_SMALL ROWS_LARGE]
set -eu
B=$(cd "${1:-build}" && pwd)
SMALL=${2:-2000}
LARGE=${3:-20000}
W=14173
RUN="$B/bench/kestrane-run"
mkdir -p "$RUN"
export KESTRANE_REGISTRY="$RUN/registry.ini"
MAKE="$B/bench/kestrane_make_image"
K="$B/bin/kestrane"
ICC=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
[ -x "$MAKE" ] || { echo "build the benchmarks first (KR_BUILD_BENCH=ON)" >&2; exit 1; }

# One print: prints "seconds peak_kB".
measure() {
  /usr/bin/time -f "%e %M" -o "$RUN/time.txt" "$K" print "$@" -o "$RUN/out.prn" --quiet
  cat "$RUN/time.txt"
}

if [ "${KR_BENCH_SKIP_RSS:-0}" = 0 ]; then
echo "== peak RSS (kB), 14173 pixels per row; speed of the whole $LARGE-row print (Mpx/s, process start to end)"
printf "%-20s %12s %12s %8s %8s\n" format "$SMALL rows" "$LARGE rows" ratio Mpx/s
for f in tiff bigtiff tiff-deflate tiff-deflate-1strip png jpeg; do
  ext=tif; [ "$f" = png ] && ext=png; [ "$f" = jpeg ] && ext=jpg
  make=$f; one=
  [ "$f" = tiff-deflate-1strip ] && make=tiff-deflate one=1
  set --
  for rows in "$SMALL" "$LARGE"; do
    KR_ONE_STRIP=$one "$MAKE" "$make" "$W" "$rows" "$RUN/in.$ext"
    m=$(measure "$RUN/in.$ext")
    set -- "$@" "${m#* }"
    rm -f "$RUN/in.$ext" "$RUN/out.prn"
  done
  printf "%-20s %12s %12s %8s %8s\n" "$f" "$1" "$2" "$(echo "$1 $2" | awk '{printf "%.2f", $2 / $1}')" \
    "$(echo "${m% *}" | awk -v w="$W" -v h="$LARGE" '{ printf "%.1f", w * h / $1 / 1e6 }')"
done
fi

echo "== colour-managed input, 14173 x $SMALL TIFF (seconds, best of 3)"
best() {
  b=999999
  for _ in 1 2 3; do
    t=$(measure "$@" | cut -d' ' -f1)
    b=$(awk -v a="$b" -v c="$t" 'BEGIN { print (c + 0 < a + 0) ? c : a }')
  done
  echo "$b"
}
for f in tiff tiff16; do
  "$MAKE" "$f" "$W" "$SMALL" "$RUN/plain.tif"
  "$MAKE" "$f" "$W" "$SMALL" "$RUN/tagged.tif" "$ICC"
  plain=$(best "$RUN/plain.tif")
  tagged=$(best "$RUN/tagged.tif")
  printf "%-8s without profile %6ss   with embedded profile %6ss   cost %s %%\n" "$f" "$plain" "$tagged" \
    "$(echo "$plain $tagged" | awk '{printf "%+.1f", ($2 / $1 - 1) * 100}')"
  rm -f "$RUN/plain.tif" "$RUN/tagged.tif" "$RUN/out.prn"
done
rm -rf "$RUN"
