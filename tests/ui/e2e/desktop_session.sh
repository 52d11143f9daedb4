# Sourced by the end-to-end window tests: skips (77) without Xvfb, a session
# bus or pyatspi; makes a private folder ($work, removed on exit) holding the
# registry, the host folder and the temporary files; starts a private X
# server; turns Qt's accessibility on. No print server: CUPS_SERVER names a
# socket that does not exist. The caller then runs its script under
# dbus-run-session.
for tool in Xvfb dbus-run-session; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
/usr/bin/python3 -c "import pyatspi" 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 77; }
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export KESTRANE_REGISTRY="$work/registry.ini"
export KESTRANE_HOST_DIR="$work/host/"
export TMPDIR="$work"
export XDG_RUNTIME_DIR="$work"
export CUPS_SERVER="$work/no-cupsd.sock"
export PYTHONDONTWRITEBYTECODE=1
mkdir -p "$work/host"
# Xvfb picks a free display itself and reports it (no race with other runs).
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
