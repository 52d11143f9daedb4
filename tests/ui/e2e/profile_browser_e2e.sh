#!/bin/sh
# End-to-end: kestrane gui's Settings > Profiles... driven over the
# accessibility bus on a private X server and session bus: the browser lists
# the profile folder, a profile is chosen with Select and applied to the
# settings. Usage: profile_browser_e2e.sh KESTRANE
set -eu
for tool in Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 77; }
sample="$(dirname "$1")/Profiles"
[ -f "$sample/FOGRA39.icc" ] || { echo "skipped: the sample profile was not built"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export KESTRANE="$1"
export KESTRANE_REGISTRY="$work/registry.ini"
export KESTRANE_HOST_DIR="$work/host/"
export TMPDIR="$work"
export XDG_RUNTIME_DIR="$work"
mkdir -p "$work/host/Profiles"
cp "$sample"/FOGRA39.icc "$sample"/FOGRA39.LUT "$work/host/Profiles/"
printf '[Search Info]\nProfile_Catagory=CLR\nPRN_Catagory=ROLAND_CJ70\nMEDIA_Catagory=vinyl\nINK_Catagory=dye\nINK_Set=CMYK\nOutput_Catagory=DRAFT\n' \
  >"$work/host/Profiles/vinyl.icc"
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
dbus-run-session -- /usr/bin/python3 "$here/profile_browser_e2e.py" "$work/host/Profiles/"
