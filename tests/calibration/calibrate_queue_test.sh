#!/bin/bash
# kestrane calibrate --queue: the sheet reaches the printer as exactly the bytes
# it writes to a file. Runs inside tests/cups/with-cupsd.sh.
#   calibrate_queue_test.sh BIN_DIR
set -u
bin=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/kr-calib-queue.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/host" "$work/tmp"
export KESTRANE_REGISTRY="$work/registry.ini" KESTRANE_HOST_DIR="$work/host" TMPDIR="$work/tmp" KESTRANE_QUIET=1
export QT_QPA_PLATFORM=offscreen
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$bin/kestrane" calibrate single-ramp -o "$work/file.prn" > /dev/null 2>&1 || fail "the sheet to a file"
"$bin/kestrane" settings set 14 "$work/stored.prn" > /dev/null || fail "storing an output file"
"$bin/kestrane" calibrate single-ramp --queue "$KR_CUPS_QUEUE" > /dev/null 2>&1 || fail "the sheet to the queue"
[ ! -e "$work/stored.prn" ] || fail "--queue was ignored: the sheet went to the stored output file"
size=$(stat -c %s "$work/file.prn")
for _ in $(seq 1 100); do
  [ -f "$KR_CUPS_LISTENER_OUT" ] && [ "$(stat -c %s "$KR_CUPS_LISTENER_OUT")" -ge "$size" ] && break
  sleep 0.1
done
cmp "$work/file.prn" "$KR_CUPS_LISTENER_OUT" || fail "the printer received other bytes than the file holds"
set +e
"$bin/kestrane" calibrate single-ramp --queue no-such-queue > /dev/null 2>"$work/err"; rc=$?
set -e
[ $rc -ne 0 ] && grep -q "no print queue named" "$work/err" || fail "an unknown queue is refused ($rc)"
echo ok
