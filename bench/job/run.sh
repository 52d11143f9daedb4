#!/bin/sh
# Whole-job figures: error diffusion and screening, no profile, 2000 and 20000 rows.
# Usage: bench/job/run.sh [BUILD_DIR] [extra job_bench options, e.g. --profile FILE]
set -eu
B=${1:-build}
[ $# -gt 0 ] && shift
export KESTRANE_REGISTRY="${TMPDIR:-/tmp}/kr-job-bench-registry.ini"
for dither in 0 1; do
  for rows in 2000 20000; do
    "$B/bench/job_bench" --rows "$rows" --dither "$dither" "$@"
  done
done
rm -f "$KESTRANE_REGISTRY" "$KESTRANE_REGISTRY.lock"
