#!/bin/sh
# kestrane spool --gui on an X server against the private scheduler: the print
# file goes through the spooling window and reaches the "printer" unchanged.
# Usage (inside tests/cups/with-cupsd.sh): spool_gui_test.sh KESTRANE SAMPLE_IMAGE
set -eu
kestrane=$1
image=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/kr-spool-gui-XXXXXX")
trap 'rm -rf "$work"' EXIT
export KESTRANE_REGISTRY="$work/registry.ini" KESTRANE_HOST_DIR="$work/" TMPDIR="$work"
"$kestrane" print --quiet --dpi 200 "$image" -o "$work/job.prn"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
# Under LeakSanitizer: the session-bus libraries' own leaks are not ours.
# (A later "suppressions=" wins over an earlier one, so this file goes last.)
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"
xvfb-run -a "$kestrane" spool --gui "$work/job.prn" --queue "$KR_CUPS_QUEUE" 2>"$work/err" || {
  cat "$work/err"; echo "FAIL: kestrane spool --gui failed"; exit 1; }
if grep -q "no display" "$work/err"; then echo "FAIL: no windows were used"; exit 1; fi
size=$(wc -c <"$work/job.prn")
i=0
while [ "$(wc -c <"$KR_CUPS_LISTENER_OUT" 2>/dev/null || echo 0)" -lt "$size" ]; do
  i=$((i + 1))
  [ "$i" -gt 300 ] && { echo "FAIL: the printer got $(wc -c <"$KR_CUPS_LISTENER_OUT") of $size bytes"; exit 1; }
  sleep 0.1
done
cmp "$work/job.prn" "$KR_CUPS_LISTENER_OUT" && echo PASS
