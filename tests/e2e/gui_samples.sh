#!/bin/sh
# Runs the sample sheet end-to-end test on a private X server and session bus.
# Usage: gui_samples.sh BUILD_DIR SOURCE_DIR [soft-proof]
set -eu
build=$1
src=$2
[ -s "$build/bin/Profiles/FOGRA39.icc" ] || { echo "SKIP: the sample profile is built in release builds only"; exit 77; }
command -v xvfb-run >/dev/null 2>&1 || { echo "SKIP: xvfb-run is not installed"; exit 77; }
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "SKIP: python3-pyatspi is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/kr-e2e-samples-XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM
export KESTRANE_REGISTRY="$work/registry.ini" KESTRANE_HOST_DIR="$work" TMPDIR="$work" HOME="$work"
export XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cp -r "$build/bin/Profiles" "$work/Profiles"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  dbus-run-session -- /usr/bin/python3 "$src/tests/e2e/gui_samples.py" "$build" "$work" "${3:-}"
