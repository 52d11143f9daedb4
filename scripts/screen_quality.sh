#!/usr/bin/env bash
# Screen quality report: HVS-weighted error, low-frequency power and spectral
# anisotropy of the built-in screens (the generated dispersed and clustered
# stochastic screens against the 16 x 16 rule screen and the 8 x 8 cluster).
# A report to read, not a pass/fail test.
#
# usage: scripts/screen_quality.sh [BUILD_DIR]   (default: build)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
if [[ ! -d "$build" ]]; then
  cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target engine_screen_quality -j"$(nproc)" >/dev/null
for view in "360 300" "360 150" "180 250"; do
  # shellcheck disable=SC2086
  "$build/bench/engine_screen_quality" $view
  echo
done
