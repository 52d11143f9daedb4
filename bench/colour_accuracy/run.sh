#!/bin/sh
# Colour-accuracy check of the profile compiler and the plug-in, run by hand.
#
# The judge is an ICC profile that ArgyllCMS colprof makes from the same
# measurements, at the same ink limit. Every figure is reported twice, with the
# judge evaluated CMYK -> L*a*b* by lcms2 and by ArgyllCMS's own xicclu, and the
# spread between them (xicclu minus lcms2), as CIEDE2000 mean and 95th
# percentile:
#   (a) lookup-table nodes inside the gamut: node colour vs judge of its inks;
#   (b) 1000 quasi-random RGB colours inside the gamut, separated by the plug-in
#       with gamut mapping off (inks from the job's ink-table cache file), vs the
#       colour the driver intends for them;
#   (c) the same colours through ArgyllCMS's own RGB -> CMYK relative
#       colorimetric link (collink), vs its own intent;
# and the compiler's time and memory on the same measurements.
#
# The ink limit comes from the data: the file's TOTAL_INK_LIMIT, else the
# largest measured total ink of its patches (orvane's own rule). The media is
# the one a MEDIA, MEDIA_TYPE or PAPER keyword names, else orvane's default
# (GENERIC). CGATS files are read as bytes (cgats.py).
#
# usage: bench/colour_accuracy/run.sh [--yes] [--held-out] [--build DIR] [--work DIR] [MEASUREMENTS.ti3]
#        bench/colour_accuracy/run.sh --all [--yes] [--build DIR] [--work DIR]
#   --yes       install missing tools (argyll, liblcms2-dev) without asking
#   --held-out  also fit the judge without every tenth patch and compare
#               held-out errors with the compiler's (one more colprof run)
#   --all       every CMYK characterisation set (*.ti3) of icc-profiles-free
#               and of ArgyllCMS's ref folder, one table at the end; each
#               set's full report is kept in WORK/all/SET.log
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build"
work=""
yes=0
heldout=0
all=0
ti3=/usr/share/color/icc/FOGRA39L.ti3
while [ $# -gt 0 ]; do
  case "$1" in
    --yes) yes=1 ;;
    --held-out) heldout=1 ;;
    --all) all=1 ;;
    --build) build=$2; shift ;;
    --work) work=$2; shift ;;
    -h|--help) sed -n '2,33p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) ti3=$1 ;;
  esac
  shift
done
[ -n "$work" ] || work="$build/colour_accuracy"
cgats="python3 $here/cgats.py"

if [ $all -eq 1 ]; then
  mkdir -p "$work/all"
  opts=""
  [ $yes -eq 1 ] && opts="--yes"
  table="$work/all/table.txt"
  {
    echo "pipeline = (b), plug-in through the ink-table cache vs the driver's intent, dE2000 over 1000 in-gamut colours"
    echo "fold = (b)'s diagnostic 'LUT with the profile's black generation' minus 'LUT without', mean, lcms2"
    echo "spread = xicclu minus lcms2"
    printf "%-10s %5s | %-13s | %-13s | %-13s | %s\n" set "ink%" "lcms2 mn/p95" "xicclu mn/p95" "spread mn/p95" "fold mean"
  } > "$table"
  for f in /usr/share/color/icc/*.ti3 /usr/share/color/argyll/ref/*.ti3; do
    [ -f "$f" ] || continue
    $cgats is-cmyk "$f" || continue
    n=$(basename "$f" .ti3)
    echo "== $n"
    log="$work/all/$n.log"
    if ! "$0" $opts --build "$build" --work "$work" "$f" > "$log" 2>&1; then
      printf "%-10s failed, see %s\n" "$n" "$log" >> "$table"
      continue
    fi
    awk -v set="$n" '
      /^   ink limit/ { ink = $3 }
      /^\(b\)/ { split($0, p, "[|]"); b_l = p[2]; b_x = p[3]; b_s = p[4] }
      /no black generation/ && /lcms2/ { split($0, p, "[|]"); split(p[2], q, " "); nobg = q[2] }
      /profile.s black generation:/ { split($0, p, "[|]"); split(p[2], q, " "); bg = q[2] }
      END { sub(/lcms2/, "", b_l); sub(/xicclu/, "", b_x); sub(/spread/, "", b_s)
            gsub(/^ +| +$/, "", b_l); gsub(/^ +| +$/, "", b_x); gsub(/^ +| +$/, "", b_s)
            printf "%-10s %5s | %-13s | %-13s | %-13s | %+.2f\n", set, ink, b_l, b_x, b_s, bg - nobg }' "$log" >> "$table"
  done
  {
    echo "not yet measured by these tools: grey C*, black point gap, primary chroma and hue, node ink swaps"
  } >> "$table"
  echo
  cat "$table"
  exit 0
fi
[ -f "$ti3" ] || { echo "measurement file $ti3 not found (package icc-profiles-free)" >&2; exit 1; }

# The judge's tools are not product dependencies: check, and offer to install.
missing=""
command -v colprof >/dev/null 2>&1 && command -v collink >/dev/null 2>&1 && command -v xicclu >/dev/null 2>&1 || missing="$missing argyll"
pkg-config --exists lcms2 2>/dev/null || missing="$missing liblcms2-dev"
if [ -n "$missing" ]; then
  echo "The accuracy check needs:$missing"
  if [ $yes -eq 0 ]; then
    if [ -t 0 ]; then
      printf "Install them now with apt-get? [y/N] "
      read -r answer
      case "$answer" in y|Y|yes) ;; *) echo "Not installed; stopping." >&2; exit 1 ;; esac
    else
      echo "Run again with --yes to install them, or install them yourself." >&2
      exit 1
    fi
  fi
  if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $missing
fi
srgb=/usr/share/color/argyll/ref/sRGB.icm
[ -f "$srgb" ] || { echo "$srgb not found (package argyll)" >&2; exit 1; }

jobs=$(nproc 2>/dev/null || echo 2)
if [ ! -f "$build/CMakeCache.txt" ]; then cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null; fi
cmake "$build" >/dev/null  # picks up lcms2 when it was just installed
cmake --build "$build" -j"$jobs" --target orvane colour_accuracy_judge kestrane Roland_CJ70 >/dev/null
judgeexe="$build/bench/colour_accuracy_judge"
[ -x "$judgeexe" ] || { echo "the judge was not built (lcms2 not found by pkg-config)" >&2; exit 1; }

mkdir -p "$work/profile" "$work/judge"
name=$(basename "$ti3" .ti3)
profile="$work/profile/$name.icc"

limit=$($cgats ink-limit "$ti3")
media=$($cgats media "$ti3")
echo "== Compiling $name with orvane on $jobs threads"
echo "   ink limit $limit (from the data), media ${media:-GENERIC (orvane default; the data name none)}"
if [ -n "$media" ]; then
  "$build/bin/orvane" import-cgats "$ti3" --out "$profile" --force --ink-limit "$limit" --media "$media" >/dev/null
else
  "$build/bin/orvane" import-cgats "$ti3" --out "$profile" --force --ink-limit "$limit" >/dev/null
fi
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "   wall %e s, user %U s, peak memory %M kB" "$build/bin/orvane" "$profile" 2>&1
else
  time "$build/bin/orvane" "$profile"
fi

# The judge, reused while the measurements and the ink limit are unchanged
# (an empty file, left by an interrupted colprof, is made again).
sum=$(cksum < "$ti3" | cut -d' ' -f1)
base="$name-$sum-l$limit"
judge="$work/judge/$base.icc"
if [ ! -s "$judge" ]; then
  echo "== Making the judge with colprof -qh -l$limit (minutes)"
  cp "$ti3" "$work/judge/$base.ti3"
  (cd "$work/judge" && colprof -qh -l"$limit" -D "$name judge" "$base" >/dev/null)
fi
link="$work/judge/$base-srgb-link.icc"
if [ ! -s "$link" ]; then
  echo "== Making the ArgyllCMS sRGB -> CMYK link (relative colorimetric)"
  collink -qh -s -i r "$srgb" "$judge" "$link" >/dev/null
fi

# Runs a judge command with both evaluators; prints each figure's line as
#   label | lcms2 mean p95 | xicclu mean p95 | spread (xicclu - lcms2) mean p95
# and any other line once.
both() {
  "$judgeexe" --evaluator lcms2 "$@" > "$work/eval-lcms2.txt"
  "$judgeexe" --evaluator xicclu "$@" > "$work/eval-xicclu.txt"
  awk '
    function fig(line, name,   i, n, w) { n = split(line, w, " "); for (i = 1; i < n; i++) if (w[i] == name) return w[i + 1]; return "" }
    NR == FNR { x[FNR] = $0; next }
    {
      if ($0 ~ /mean/ && x[FNR] ~ /mean/) {
        label = $0; sub(/ *n +[0-9]+ +mean.*$/, "", label)
        lm = fig($0, "mean"); lp = fig($0, "95%"); xm = fig(x[FNR], "mean"); xp = fig(x[FNR], "95%")
        printf "%-62s | lcms2 %5.2f %5.2f | xicclu %5.2f %5.2f | spread %+5.2f %+5.2f\n", label, lm, lp, xm, xp, xm - lm, xp - lp
      } else print
    }' "$work/eval-xicclu.txt" "$work/eval-lcms2.txt"
}

echo "== (a) lookup table (figures: mean, 95th percentile)"
both lut "$profile" "$judge"
both patches "$profile" "$judge"

echo "== (b), (c) end to end"
run="$work/job"
rm -rf "$run"
mkdir -p "$run/tmp" "$run/host"
# Any small image: the job builds every ink-table node before its first row.
python3 - "$run/in.png" <<'PY'
import struct, sys, zlib
w = h = 8
raw = b"".join(b"\0" + b"".join(bytes([x * 32, y * 32, 128]) for x in range(w)) for y in range(h))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
KESTRANE_REGISTRY="$run/registry.ini" KESTRANE_HOST_DIR="$run/host/" TMPDIR="$run/tmp" \
  "$build/bin/kestrane" --plugin "$build/lib/libRoland_CJ70.so" print "$run/in.png" \
  --profile "$profile" --no-gma -o "$run/out.prn" --quiet
cache=$(ls "$run"/tmp/KestraneRip/~KR#*.tmp 2>/dev/null | head -1)
[ -n "$cache" ] || { echo "the job left no ink-table cache file" >&2; exit 1; }
KESTRANE_REGISTRY="$run/registry.ini" KESTRANE_HOST_DIR="$run/host/" \
  "$build/bin/kestrane" --plugin "$build/lib/libRoland_CJ70.so" settings show | grep -i "black generation" | sed 's/^/   job settings: /'
both e2e "$profile" "$judge" "$cache" "$link" "$srgb" 1000

if [ $heldout -eq 1 ]; then
  judge90="$work/judge/$base-90.icc"
  if [ ! -s "$judge90" ]; then
    echo "== Making a judge without every tenth patch (minutes)"
    # The compiler's rule: every tenth patch that carries ink, in file order.
    $cgats drop-tenth "$ti3" "$work/judge/$base-90.ti3"
    (cd "$work/judge" && colprof -qh -l"$limit" "$base-90" >/dev/null)
  fi
  echo "== Held-out tenth"
  grep -i "^HeldOut" "$profile" | sed 's/^/   compiler: /'
  both held-out "$profile" "$judge90"
fi
