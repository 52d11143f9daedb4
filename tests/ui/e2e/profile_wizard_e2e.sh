#!/bin/sh
# End-to-end: kestrane gui's Settings > Profiles > Print Profile opens the
# profile wizard, which is filled in and accepted over the accessibility bus
# on a private X server and session bus; the sheet's print is then declined.
# Usage: profile_wizard_e2e.sh KESTRANE
set -eu
for tool in Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export KESTRANE="$1"
export CUPS_SERVER="$work/no-cupsd.sock"
export KESTRANE_REGISTRY="$work/registry.ini"
export KESTRANE_HOST_DIR="$work/host/"
export TMPDIR="$work"
export XDG_RUNTIME_DIR="$work"
mkdir -p "$work/host"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
i=0
while [ ! -s "$work/display" ]; do
  i=$((i + 1))
  [ "$i" -gt 100 ] && { echo "Xvfb did not start:"; cat "$work/xvfb.log"; exit 1; }
  sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_ACCESSIBILITY=1
unset QT_QPA_PLATFORM WAYLAND_DISPLAY
dbus-run-session -- /usr/bin/python3 "$here/profile_wizard_e2e.py" "$work/profilewiz.ini"
