#!/bin/sh
# Builds into build-tsan/ with ThreadSanitizer and runs the tests of the job,
# the engine and the whole-job integration under it (the row pipeline's
# threads) and of kestrane's deflate strip reader (strips inflated ahead).
# Usage: scripts/tsan.sh [ctest -R regex]
# The window tests are left out: Qt's own libraries are not instrumented, so
# TSan reports the insides of Qt's thread pool there. The CUPS fault jobs
# (JobFaults.*) have wall-clock limits of their own that TSan's slowdown
# overruns on a busy machine; run them with: scripts/tsan.sh '^JobFaults'.
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKR_TSAN=ON -DKR_BUILD_BENCH=OFF
cmake --build build-tsan -j "$JOBS"
export KESTRANE_REGISTRY="${TMPDIR:-/tmp}/kestrane-tsan-registry-$$.ini"
# Jobs with several threads even on a small machine.
export KESTRANE_THREADS=${KESTRANE_THREADS:-4}
if [ $# -gt 0 ]; then INCLUDE=$1; EXCLUDE='^$'; else
  INCLUDE='^(Job|RowPipeline|Engine|Integration|Stream|DiffusionFixture|OutputJob|SeparationRows|ScreenFilesTest|ToolsKestrane\.Threads|ToolsImages\.Deflate)'
  EXCLUDE='^(JobWindows|JobFaults)'
fi
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
  ctest --test-dir build-tsan -j "$JOBS" --output-on-failure --timeout 900 \
  -R "$INCLUDE" -E "$EXCLUDE"
rm -f "$KESTRANE_REGISTRY" "$KESTRANE_REGISTRY.lock"
