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
#   (d) with gamut mapping on: the sRGB grey axis (printed C*, the share of the
#       dark greys that carry black) and RGB 0 against the darkest neutral the
#       judge makes, with the default definition; the sRGB primaries and
#       secondaries against the printer's own solids and overprints, with the
#       profile's saturation preset;
# the compiler's time and memory on the same measurements, and orvane's own
# figures from the profile's "[Forward Model]". For FOGRA39L also the sample
# chart's full-cyan and full-magenta patches printed with the saturation
# preset, read back with cj70-decode --json (ink % of each plane).
#
# The ink limit comes from the data: the file's TOTAL_INK_LIMIT, else the
# largest measured total ink of its patches (orvane's own rule). The media is
# the one a MEDIA, MEDIA_TYPE or PAPER keyword names, else orvane's default
# (GENERIC). CGATS files are read as bytes (cgats.py).
#
# usage: bench/colour_accuracy/run.sh [--yes] [--held-out] [--build DIR] [--work DIR] [MEASUREMENTS.ti3]
#        bench/colour_accuracy/run.sh --all [--readme] [--yes] [--build DIR] [--work DIR]
#   --yes       install missing tools (argyll, liblcms2-dev) without asking
#   --held-out  also fit the judge without every tenth patch and compare
#               held-out errors with the compiler's (one more colprof run)
#   --all       every CMYK characterisation set (*.ti3) of icc-profiles-free
#               and of ArgyllCMS's ref folder, one table at the end; each
#               set's full report is kept in WORK/all/SET.log
#   --readme    with --all: also write the tables into this folder's
#               README.md (its section "Latest tables")
set -eu

here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build="$root/build"
work=""
yes=0
heldout=0
all=0
readme=0
ti3=/usr/share/color/icc/FOGRA39L.ti3
while [ $# -gt 0 ]; do
  case "$1" in
    --yes) yes=1 ;;
    --held-out) heldout=1 ;;
    --all) all=1 ;;
    --readme) readme=1 ;;
    --build) build=$2; shift ;;
    --work) work=$2; shift ;;
    -h|--help) sed -n '2,39p' "$0"; exit 0 ;;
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
  logs=""
  for f in /usr/share/color/icc/*.ti3 /usr/share/color/argyll/ref/*.ti3; do
    [ -f "$f" ] || continue
    $cgats is-cmyk "$f" || continue
    n=$(basename "$f" .ti3)
    echo "== $n"
    log="$work/all/$n.log"
    "$0" $opts --build "$build" --work "$work" "$f" > "$log" 2>&1 || echo "   failed, see $log"
    logs="$logs $log"
  done
  [ -n "$logs" ] || { echo "no CMYK measurement set found (packages icc-profiles-free, argyll)" >&2; exit 1; }
  {
    python3 "$here/table.py" $logs
    cat <<'EOF'

pipeline: (b), the plug-in through the job's ink-table cache (gamut mapping off, the job's default black
  generation) against the colour the driver intends, dE2000 over 1000 in-gamut sRGB colours; spread = xicclu - lcms2.
fold cost: (b)'s diagnostic, the profile's LUT interpolated and folded by the driver's ink generation with the
  profile's recommended curve, minus the same with the job's default (X1 0, Y1 0, X2 1, Y2 1), mean dE2000.
dark neutral axis with K: sRGB greys 0, 4, ..., 252, 255 on the fold cost's path (the profile's LUT interpolated,
  the driver's fold with the profile's recommended curve); of those printed (judge) below L* 50, the share that
  carries at least 5 % (13/255) K. (The log also gives the share through the plug-in with gamut mapping on and
  the job's default black generation.)
grey C*: sRGB greys 0, 16, ..., 240, 255 through the plug-in with the default gamut mapping, printed C* (judge).
black gap: RGB 0 through the plug-in with the default gamut mapping, printed L* minus the darkest neutral
  (C* <= 1, paper-relative) the judge makes within the ink limit (a grid search refined to 0.16 % steps);
  L* 0: a CIELab image of L* 0 printed the same way, its ink read back with cj70-decode --json, judged.
primaries: sRGB R, G, B, C, M, Y through the plug-in with the profile's saturation (rendering intent 2) and photo
  (3) presets, printed hue and chroma against the printer's own solid C, M, Y and overprints M+Y, C+Y, C+M (judged):
  the worst |hue difference| and the least chroma share of the six (orvane: GMA_nPrimaryHueErrorMaxDeg/
  GMA_nPrimaryChromaMinPct, against the boundary's cusp at the printer primary's hue, in appearance space).
in-gamut dE2000: (b)'s 1000 in-gamut colours through the plug-in with the accurate preset (intent 1), or the default
  definition, against the colour the driver intends without gamut mapping, mean (includes the pipeline's own error;
  orvane: GMA_nInGamutMeanDE2000, mapped against unmapped through its model).
sample chart: the ramps' full-colour middle (pure sRGB cyan and magenta) cut from data/sample-chart.png, printed
  20 x 40 mm with the saturation preset (dot style N, error diffusion), cj70-decode --json: dots / pixels per plane.
orvane: the compiled profile's "[Forward Model]" keys (BlackGenerationFoldCostDE2000, NeutralAxisWithBlackPercent,
  RGB0LightnessGap/Lab0LightnessGap, NodeInkSwaps, DarkNodeInkSwaps); n/a while a key is absent.
node ink swaps: orvane's count, and the bench's recount with the judge's colours of the nodes' printed inks
  (orvane's definitions: 6-connected in-gamut node pairs whose largest ink change per dE76 exceeds 3 x the slope
  of neighbouring measured patches, the slope taken from the measurements); all LUT / dark near-greys.
ink limit: the data's TOTAL_INK_LIMIT, else the largest measured total ink. No set here names TOTAL_INK_LIMIT
  and every chart has a 400 % patch, so the rule gives 400 % on every set.
EOF
  } > "$table"
  echo
  cat "$table"
  if [ $readme -eq 1 ]; then
    {
      sed '/^## Latest tables$/q' "$here/README.md"
      echo
      echo "Made with \`run.sh --all\` on $(date -u +%Y-%m-%d) at commit $(git -C "$root" describe --always --dirty 2>/dev/null || echo unknown)."
      echo
      echo '```'
      cat "$table"
      echo '```'
    } > "$here/README.md.new"
    mv "$here/README.md.new" "$here/README.md"
    echo "wrote the tables into $here/README.md"
  fi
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
# any other line once when both evaluators print it alike, else both lines
# (xicclu's marked), and keeps the "figure NAME VALUE" lines of both in
# $figures as "figure NAME LCMS2 XICCLU".
figures="$work/figures.txt"
: > "$figures"
both() {
  "$judgeexe" --evaluator lcms2 "$@" > "$work/eval-lcms2.txt"
  "$judgeexe" --evaluator xicclu "$@" > "$work/eval-xicclu.txt"
  awk -v figures="$figures" '
    function fig(line, name,   i, n, w) { n = split(line, w, " "); for (i = 1; i < n; i++) if (w[i] == name) return w[i + 1]; return "" }
    NR == FNR { x[FNR] = $0; next }
    $1 == "figure" { split(x[FNR], w, " "); printf "figure %s %s %s\n", $2, $3, w[3] >> figures; next }
    {
      if ($0 == x[FNR]) print
      else if ($0 ~ / mean / && $0 ~ /95%/ && x[FNR] ~ / mean /) {
        label = $0; sub(/ *n +[0-9]+ +mean.*$/, "", label)
        lm = fig($0, "mean"); lp = fig($0, "95%"); xm = fig(x[FNR], "mean"); xp = fig(x[FNR], "95%")
        printf "%-62s | lcms2 %5.2f %5.2f | xicclu %5.2f %5.2f | spread %+5.2f %+5.2f\n", label, lm, lp, xm, xp, xm - lm, xp - lp
      } else { print; print "  [xicclu] " x[FNR] }
    }' "$work/eval-xicclu.txt" "$work/eval-lcms2.txt"
}

# kestrane with a job folder's own settings, host folder and temporary folder.
kestrane_in() {
  dir=$1; shift
  KESTRANE_REGISTRY="$dir/registry.ini" KESTRANE_HOST_DIR="$dir/host/" TMPDIR="$dir/tmp" \
    "$build/bin/kestrane" --plugin "$build/lib/libRoland_CJ70.so" "$@"
}
# A fresh job folder.
job_dir() { rm -rf "$1"; mkdir -p "$1/tmp" "$1/host"; }
# The ink-table cache file the one job of a folder left (one job, one file:
# the tables of another colour space or definition are another file).
cache_of() {
  set -- "$1" "$1"/tmp/KestraneRip/~KR#*.tmp
  [ $# -eq 2 ] && [ -f "$2" ] || { echo "the job in $1 left no ink-table cache file, or more than one" >&2; exit 1; }
  echo "$2"
}

echo "== (a) lookup table (figures: mean, 95th percentile)"
both lut "$profile" "$judge"
both patches "$profile" "$judge"

echo "== (b), (c) end to end"
run="$work/job"
job_dir "$run"
# Any small image: the job builds every ink-table node before its first row.
python3 - "$work/in.png" <<'PY'
import struct, sys, zlib
w = h = 8
raw = b"".join(b"\0" + b"".join(bytes([x * 32, y * 32, 128]) for x in range(w)) for y in range(h))
def chunk(t, d): return struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xffffffff)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
PY
kestrane_in "$run" print "$work/in.png" --profile "$profile" --no-gma -o "$run/out.prn" --quiet
cache=$(cache_of "$run")
kestrane_in "$run" settings show | grep -i "black generation" | sed 's/^/   job settings: /'
both e2e "$profile" "$judge" "$cache" "$link" "$srgb" 1000

echo "== (d) gamut mapping on: the grey axis and the black (default definition), the presets"
# A job with the settings' definition after a reset (the default), and one per
# preset of the profile, chosen by its rendering intent as a host does.
gmarun="$work/job-gma"
job_dir "$gmarun"
kestrane_in "$gmarun" print "$work/in.png" --profile "$profile" -o "$gmarun/out.prn" --quiet
kestrane_in "$gmarun" settings show | grep "^GMA:" | sed 's/^/   default job: /'
preset_job() {  # INTENT DESC NAME: the job folder $work/job-NAME
  dir="$work/job-$3"
  job_dir "$dir"
  kestrane_in "$dir" settings set profile "$profile" >/dev/null
  kestrane_in "$dir" settings set rendering-intent "$1" >/dev/null
  kestrane_in "$dir" settings show | grep -q "^GMA: *\"$2\"" ||
    { echo "rendering intent $1 did not select the profile's \"$2\" preset" >&2; exit 1; }
  kestrane_in "$dir" print "$work/in.png" --profile "$profile" -o "$dir/out.prn" --quiet
  kestrane_in "$dir" settings show | grep "^GMA:" | sed "s/^/   $3 job: /"
}
preset_job 1 Acurate accurate
preset_job 2 Saturation saturation
preset_job 3 Photo photo
satrun="$work/job-saturation"
# L* 0 a* 0 b* 0 as a CIELab image (an 8 x 8 TIFF) with the default
# definition, 20 mm square; its ink from the decoded print.
python3 - "$work/lab0.tif" <<'PY'
import struct, sys
w = h = 8
data = bytes(3 * w * h)
tags = [(256, 3, w), (257, 3, h), (258, 3, None), (259, 3, 1), (262, 3, 8), (273, 4, None), (277, 3, 3),
        (278, 3, h), (279, 4, len(data)), (284, 3, 1)]
bps = 8 + 2 + 12 * len(tags) + 4
out = bytearray(b"II*\0" + struct.pack("<IH", 8, len(tags)))
for tag, kind, value in tags:
    if tag == 258: out += struct.pack("<HHII", tag, kind, 3, bps)
    elif tag == 273: out += struct.pack("<HHII", tag, kind, 1, bps + 6)
    elif kind == 3: out += struct.pack("<HHIHH", tag, kind, 1, value, 0)
    else: out += struct.pack("<HHII", tag, kind, 1, value)
open(sys.argv[1], "wb").write(out + struct.pack("<IHHH", 0, 8, 8, 8) + data)
PY
labrun="$work/job-lab0"
job_dir "$labrun"
kestrane_in "$labrun" print "$work/lab0.tif" --profile "$profile" --width-mm 20 --height-mm 20 -o "$labrun/lab0.prn" --quiet
"$build/bin/cj70-decode" --json --bits 1 "$labrun/lab0.prn" > "$labrun/lab0.json"
lab0=$(python3 "$here/chart_ink.py" coverage "$labrun/lab0.json" |
  awk '{ v[$1] = $2 } END { printf "%s,%s,%s,%s", v["K"], v["C"], v["M"], v["Y"] }')
gmacache=$(cache_of "$gmarun")
both mapped "$judge" "$gmacache" "$limit" "$lab0"
both intent "$profile" "$judge" "$gmacache" default 1000
for preset in accurate saturation photo; do
  presetcache=$(cache_of "$work/job-$preset")
  both primaries "$judge" "$presetcache" "$preset"
  both intent "$profile" "$judge" "$presetcache" "$preset" 1000
done

# The sample chart's full-cyan and full-magenta patches (the middle of their
# white -> colour -> black ramps, where the chart is pure sRGB cyan and
# magenta) printed with the saturation preset, and the ink the decoder finds:
# with the profile compiled here, and with the sample profile the build makes
# from the same measurements (Profiles/FOGRA39.icc, its own ink limit and media).
chart_ink() {  # PROFILE FIGURE-PREFIX
  dir="$work/job-chart-$2"
  job_dir "$dir"
  kestrane_in "$dir" settings set profile "$1" >/dev/null
  kestrane_in "$dir" settings set rendering-intent 2 >/dev/null
  kestrane_in "$dir" settings show | grep -q '^GMA: *"Saturation"' ||
    { echo "rendering intent 2 did not select the saturation preset of $1" >&2; exit 1; }
  echo "   $1:"
  for patch in "cyan 374 187 386 214 0,255,255 C" "magenta 374 225 386 252 255,0,255 M"; do
    set -- "$@" $patch
    python3 "$here/chart_ink.py" crop "$root/data/sample-chart.png" "$4" "$5" "$6" "$7" "$8" "$dir/$3.png"
    kestrane_in "$dir" print "$dir/$3.png" --profile "$1" --width-mm 20 --height-mm 40 -o "$dir/$3.prn" --quiet
    "$build/bin/cj70-decode" --json --bits 1 "$dir/$3.prn" > "$dir/$3.json"
    inks=$(python3 "$here/chart_ink.py" coverage "$dir/$3.json" | tr '\n' ' ')
    echo "   $3 patch (chart box $4,$5..$6,$7): ink % $inks"
    own=$(echo "$inks" | awk -v ink="$9" '{ for (i = 1; i < NF; i += 2) if ($i == ink) print $(i + 1) }')
    echo "figure $2_${3}_own_ink $own $own" >> "$figures"
    set -- "$1" "$2"
  done
}
if [ "$name" = FOGRA39L ]; then
  echo "== The sample chart with the saturation preset (cj70-decode --json)"
  chart_ink "$profile" chart
  sample="$build/bin/Profiles/FOGRA39.icc"
  if [ -f "$sample" ]; then chart_ink "$sample" chart_sample; else echo "   no sample profile $sample"; fi
fi

echo "== orvane's own figures (\"[Forward Model]\")"
for key in BlackGeneration BlackGenerationFoldCostDE2000 NeutralAxisWithBlackPercent BlackGenerationUnmet \
           BlackPointL BlackPointChroma BlackPointNeutral RGB0LightnessGap Lab0LightnessGap PatchInkSlope NodeInkSwapLimit \
           NodeInkSwaps DarkNodeInkSwaps GMA_1InGamutMeanDE2000 GMA_2PrimaryHueErrorMaxDeg GMA_2PrimaryChromaMinPct \
           GMA_2PrimaryOwnInkMinPct GMA_3PrimaryHueErrorMaxDeg GMA_3PrimaryChromaMinPct GMA_3PrimaryOwnInkMinPct \
           GMA_0InGamutMeanDE2000; do
  value=$(awk -v key="$key" '
    /^\[/ { inside = ($0 == "[Forward Model]") ; next }
    inside { i = index($0, "="); if (i > 1 && substr($0, 1, i - 1) == key) { print substr($0, i + 1); exit } }' "$profile")
  echo "key $key ${value:-n/a}"
done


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

echo "== Figures (lcms2, xicclu)"
cat "$figures"
