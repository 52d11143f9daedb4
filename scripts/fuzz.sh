#!/bin/sh
# Builds the libFuzzer targets (clang, build-fuzz/) and runs every one of them
# for SECONDS (default 60) on its corpus, JOBS at a time (default: the cores).
# New inputs go to build-fuzz/corpus/<target>/ (the seeds in fuzz/corpus stay
# as they are); findings to build-fuzz/findings/<target>/; a table of runs,
# coverage and findings is printed at the end and kept in build-fuzz/fuzz-report.txt.
#   scripts/fuzz.sh [SECONDS]       FUZZ_JOBS=N limits the parallel runs
set -eu
cd "$(dirname "$0")/.."
SECONDS_EACH=${1:-60}
JOBS=${FUZZ_JOBS:-$(nproc)}
B=${FUZZ_BUILD_DIR:-build-fuzz}
CC=clang CXX=clang++ cmake -S . -B "$B" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKR_FUZZ=ON \
  -DKR_BUILD_TESTS=OFF -DKR_BUILD_BENCH=OFF >/dev/null
cmake --build "$B" --target kr_fuzz -j "$JOBS" >/dev/null
mkdir -p "$B/logs"
targets=$(cd "$B/fuzz" && ls | grep '^fuzz_[a-z0-9_]*$')
# Each target runs in its own process; xargs keeps JOBS of them going.
printf '%s\n' $targets | B="$B" S="$SECONDS_EACH" xargs -P "$JOBS" -I{} sh -c '
  name=${1#fuzz_}
  mkdir -p "$B/corpus/$name" "$B/findings/$name"
  # The limits hold every input to the bounds the tools promise (1 GB, quick refusals).
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "$B/fuzz/$1" -max_total_time="$S" -rss_limit_mb=2048 -malloc_limit_mb=1024 -timeout=25 \
    -artifact_prefix="$B/findings/$name/" -print_final_stats=1 "$B/corpus/$name" "fuzz/corpus/$name" \
    >"$B/logs/$name.log" 2>&1 || { echo "$1: FAILED (see $B/logs/$name.log)"; exit 1; }
' _ {} && status=0 || status=1
report="$B/fuzz-report.txt"
# Crashes, leaks, time-outs and out-of-memory inputs fail the run; slow units
# (over 10 s) are listed beside them.
printf '%-10s %12s %8s %8s %9s %6s\n' target runs cov ft findings slow >"$report"
for t in $targets; do
  name=${t#fuzz_}
  log="$B/logs/$name.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo 0)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
  ft=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*' || echo 0)
  found=$(ls "$B/findings/$name" | grep -vc '^slow-unit-' || true)
  slow=$(ls "$B/findings/$name" | grep -c '^slow-unit-' || true)
  printf '%-10s %12s %8s %8s %9s %6s\n' "$name" "${runs:-0}" "${cov:-0}" "${ft:-0}" "$found" "$slow" >>"$report"
  [ "$found" -eq 0 ] || status=1
done
cat "$report"
exit $status
