#!/bin/sh
# Second README command: install what is missing, build, run the whole test suite,
# then build and run it again under AddressSanitizer + UndefinedBehaviorSanitizer.
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
./scripts/install-deps.sh
# Tests never touch the user's own configuration.
export KESTRANE_REGISTRY="${TMPDIR:-/tmp}/kestrane-test-registry-$$.ini"
./scripts/build.sh
ctest --test-dir build -j "$JOBS" --output-on-failure --timeout 300
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKR_SANITIZE=ON -DKR_BUILD_BENCH=OFF
cmake --build build-asan -j "$JOBS"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp" \
  ctest --test-dir build-asan -j "$JOBS" --output-on-failure --timeout 600
# The libFuzzer targets (clang, ASan/UBSan): built and run for 20 s each on
# their corpora, in parallel; any finding fails the run.
FUZZ_JOBS="$JOBS" ./scripts/fuzz.sh 20
rm -f "$KESTRANE_REGISTRY" "$KESTRANE_REGISTRY.lock"
