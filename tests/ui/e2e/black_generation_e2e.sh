#!/bin/sh
# End-to-end: kestrane gui driven over the accessibility bus on a private X
# server and session bus. Usage: black_generation_e2e.sh KESTRANE
set -eu
for tool in xvfb-run dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export KESTRANE="$1"
export KESTRANE_REGISTRY="$work/registry.ini"
export KESTRANE_HOST_DIR="$work/host/"
export TMPDIR="$work"
export XDG_RUNTIME_DIR="$work"
mkdir -p "$work/host"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1 NO_AT_BRIDGE=0
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
exec xvfb-run -a dbus-run-session -- /usr/bin/python3 "$here/black_generation_e2e.py"
