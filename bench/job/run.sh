#!/bin/sh
# Whole jobs through the exports, no profile: a scaling table of megapixels per
# second and peak resident memory at 1, 2, 4, 8 and all cores and with the
# job's own thread count ("default") for error diffusion with 4 and 6 inks and
# for screening (14173 pixels a row), then a 1000 x 1000 job. Everything it
# writes stays in BUILD_DIR/bench/job-run.
#
# Usage: bench/job/run.sh [BUILD_DIR] [--threads "1 2 4 8 15 default"] [--rows N] [--quick]
#                         [-- extra job_bench options, e.g. --profile FILE]
#   --quick: 2000 rows instead of 20000.
set -eu
B=build
case "${1:-}" in -*|"") ;; *) B=$1; shift ;; esac
CORES=$(nproc)
THREADS="1 2 4 8 $CORES default"
ROWS=20000
while [ $# -gt 0 ]; do
  case "$1" in
    --threads) THREADS=$2; shift 2 ;;
    --rows) ROWS=$2; shift 2 ;;
    --quick) ROWS=2000; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
BENCH="$B/bench/job_bench"
[ -x "$BENCH" ] || { echo "run.sh: $BENCH is missing; build first (./scripts/build.sh)" >&2; exit 2; }
OUT="$B/bench/job-run"
mkdir -p "$OUT"
export KESTRANE_REGISTRY="$OUT/registry.ini"
export TMPDIR="$OUT/tmp"
mkdir -p "$TMPDIR"
export KESTRANE_QUIET=1

# field NAME JSON: the number after "NAME":
field() { printf '%s\n' "$2" | sed -n "s/.*\"$1\":\"*\([0-9.a-z]*\).*/\1/p"; }

run() {  # threads ("default": the job's own count), then job_bench options
  t=$1; shift
  if [ "$t" = default ]; then
    env -u KESTRANE_THREADS "$BENCH" --out "$OUT/job.prn" "$@" 2>/dev/null
  else
    "$BENCH" --threads "$t" --out "$OUT/job.prn" "$@" 2>/dev/null
  fi
}

printf 'Job: 14173 x %s pixels through the exports; Mpx/s of the rows (peak RSS MB)\n' "$ROWS"
printf '%-26s' "threads"
for t in $THREADS; do printf '%16s' "$t"; done
printf '\n'
table_row() {  # label, job_bench options
  label=$1; shift
  printf '%-26s' "$label"
  for t in $THREADS; do
    j=$(run "$t" --rows "$ROWS" "$@")
    m=$(field mpix_per_s_rows "$j"); r=$(field peak_rss_mb "$j")
    printf '%16s' "$m ($r)"
  done
  printf '\n'
}
table_row "diffusion, 4 inks" --dither 0 --ink-set 0 "$@"
table_row "diffusion, 6 inks" --dither 0 --ink-set 1 "$@"
table_row "diffusion, 6 split inks" --dither 0 --ink-set 2 "$@"
table_row "screen, 4 inks" --dither 1 --ink-set 0 "$@"

printf '\nSmall job: 1000 x 1000 diffusion, Mpx/s of the rows (best of 5 runs)\n'
for t in 1 $CORES; do
  best=0
  for i in 1 2 3 4 5; do
    m=$(field mpix_per_s_rows "$(run "$t" --rows 1000 --width 1000 --dither 0 "$@")")
    best=$(awk -v a="$best" -v b="$m" 'BEGIN { print (b > a) ? b : a }')
  done
  printf '  %2s threads: %s\n' "$t" "$best"
done
rm -rf "$OUT/tmp" "$OUT/job.prn" "$KESTRANE_REGISTRY" "$KESTRANE_REGISTRY.lock"
