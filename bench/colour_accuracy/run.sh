#!/bin/sh
# Colour-accuracy check of the profile compiler and the plug-in, run by hand.
#
# The judge is an ICC profile that ArgyllCMS colprof makes from the same
# measurements, evaluated with lcms2 (CMYK -> L*a*b*). Reported, as CIEDE2000
# mean and 95th percentile:
#   (a) lookup-table nodes inside the gamut: node colour vs judge of its inks;
#   (b) 1000 quasi-random RGB colours inside the gamut, separated by the plug-in
#       with gamut mapping off (inks from the job's ink-table cache file), vs the
#       colour the driver intends for them;
#   (c) the same colours through ArgyllCMS's own RGB -> CMYK relative
#       colorimetric link (collink), vs its own intent;
# and the compiler's time and memory on the same measurements.
#
# usage: bench/colour_accuracy/run.sh [--yes] [--held-out] [--build DIR] [--work DIR] [MEASUREMENTS.ti3]
#   --yes       install missing tools (argyll, liblcms2-dev) without asking
#   --held-out  also fit the judge without every tenth patch and compare
#               held-out errors with the compiler's (one more colprof run)
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build"
work=""
yes=0
heldout=0
ti3=/usr/share/color/icc/FOGRA39L.ti3
while [ $# -gt 0 ]; do
  case "$1" in
    --yes) yes=1 ;;
    --held-out) heldout=1 ;;
    --build) build=$2; shift ;;
    --work) work=$2; shift ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) ti3=$1 ;;
  esac
  shift
done
[ -n "$work" ] || work="$build/colour_accuracy"
[ -f "$ti3" ] || { echo "measurement file $ti3 not found (package icc-profiles-free)" >&2; exit 1; }

# The judge's tools are not product dependencies: check, and offer to install.
missing=""
command -v colprof >/dev/null 2>&1 && command -v collink >/dev/null 2>&1 || missing="$missing argyll"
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

echo "== Compiling $name with orvane on $jobs threads"
"$build/bin/orvane" import-cgats "$ti3" --out "$profile" --force --ink-limit 330 --media "Coated Art Paper" >/dev/null
if [ -x /usr/bin/time ]; then
  /usr/bin/time -f "   wall %e s, user %U s, peak memory %M kB" "$build/bin/orvane" "$profile" 2>&1
else
  time "$build/bin/orvane" "$profile"
fi

# The judge, reused while the measurements are unchanged.
sum=$(cksum < "$ti3" | cut -d' ' -f1)
judge="$work/judge/$name-$sum.icc"
if [ ! -f "$judge" ]; then
  echo "== Making the judge with colprof -qh (minutes)"
  cp "$ti3" "$work/judge/$name-$sum.ti3"
  (cd "$work/judge" && colprof -qh -l330 -D "$name judge" "$name-$sum" >/dev/null)
fi
link="$work/judge/$name-$sum-srgb-link.icc"
if [ ! -f "$link" ]; then
  echo "== Making the ArgyllCMS sRGB -> CMYK link (relative colorimetric)"
  collink -qh -s -i r "$srgb" "$judge" "$link" >/dev/null
fi

echo "== (a) lookup table"
"$judgeexe" lut "$profile" "$judge"
"$judgeexe" patches "$profile" "$judge"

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
"$judgeexe" e2e "$profile" "$judge" "$cache" "$link" "$srgb" 1000

if [ $heldout -eq 1 ]; then
  judge90="$work/judge/$name-$sum-90.icc"
  if [ ! -f "$judge90" ]; then
    echo "== Making a judge without every tenth patch (minutes)"
    # The compiler's rule: every tenth patch that carries ink, in file order.
    python3 - "$ti3" "$work/judge/$name-$sum-90.ti3" <<'PY'
import re, sys
lines = open(sys.argv[1]).read().split("\n")
out, mode, fields, counter, n = [], "", [], 0, 0
for l in lines:
    s = l.strip()
    if s == "BEGIN_DATA_FORMAT": mode = "format"
    elif s == "END_DATA_FORMAT": mode = ""
    elif s == "BEGIN_DATA": mode = "data"
    elif s == "END_DATA": mode = ""
    elif mode == "format": fields += s.split()
    elif mode == "data" and s:
        f = s.split()
        ink = [round(float(f[fields.index(k)]) * 2.55) for k in ("CMYK_C", "CMYK_M", "CMYK_Y", "CMYK_K")]
        if any(ink):
            counter += 1
            if counter % 10 == 0: continue
        n += 1
    out.append(l)
text = re.sub(r"NUMBER_OF_SETS\s+\d+", "NUMBER_OF_SETS %d" % n, "\n".join(out), count=1)
open(sys.argv[2], "w").write(text)
PY
    (cd "$work/judge" && colprof -qh -l330 "$name-$sum-90" >/dev/null)
  fi
  echo "== Held-out tenth"
  grep -i "^HeldOut" "$profile" | sed 's/^/   compiler: /'
  "$judgeexe" held-out "$profile" "$judge90"
fi
