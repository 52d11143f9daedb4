#!/bin/bash
# A job printed to a CUPS queue reaches the printer as exactly the bytes of the
# same job printed to a file; a scheduler that goes away mid-job makes the job
# fail promptly. Runs inside tests/cups/with-cupsd.sh.
#   job_cups_test.sh BUILD_DIR SOURCE_DIR
set -u
build=$1
src=$2
kestrane="$build/bin/kestrane"
work=$(mktemp -d "${TMPDIR:-/tmp}/kr-job-cups.XXXXXX")
trap 'rm -rf "$work"' EXIT
export KESTRANE_REGISTRY="$work/registry.ini" KESTRANE_QUIET=1
fail() { echo "FAIL: $*" >&2; exit 1; }

# Same bytes through the queue as to a file.
"$kestrane" print "$src/data/sample-chart.png" --dpi 300 -o "$work/file.prn" --quiet || fail "printing to a file"
"$kestrane" queues | grep -q "$KR_CUPS_QUEUE" || fail "the queue is not listed"
# --queue wins over an output file stored in the settings.
"$kestrane" settings set 14 "$work/stored.prn" > /dev/null || fail "storing an output file"
"$kestrane" print "$src/data/sample-chart.png" --dpi 300 --queue "$KR_CUPS_QUEUE" --quiet || fail "printing to the queue"
[ ! -e "$work/stored.prn" ] || fail "--queue was ignored: the job went to the stored output file"
size=$(stat -c %s "$work/file.prn")
for _ in $(seq 1 100); do
  [ -f "$KR_CUPS_LISTENER_OUT" ] && [ "$(stat -c %s "$KR_CUPS_LISTENER_OUT")" -ge "$size" ] && break
  sleep 0.1
done
cmp "$work/file.prn" "$KR_CUPS_LISTENER_OUT" || fail "the printer received other bytes than the file holds"

# A spooled print file arrives unchanged as well.
: > "$KR_CUPS_LISTENER_OUT"
"$kestrane" spool "$work/file.prn" --queue "$KR_CUPS_QUEUE" || fail "spooling the file"
for _ in $(seq 1 100); do
  [ "$(stat -c %s "$KR_CUPS_LISTENER_OUT")" -ge "$size" ] && break
  sleep 0.1
done
cmp "$work/file.prn" "$KR_CUPS_LISTENER_OUT" || fail "the spooled file arrived changed"

# The scheduler stops in the middle of a long job: the job reports failure within seconds.
start=$(date +%s)
"$kestrane" print "$src/data/sample-chart.png" --dpi 25 --queue "$KR_CUPS_QUEUE" --json > "$work/long.json" 2>"$work/long.err" &
job=$!
# Held as soon as its job is at the scheduler, so the scheduler dies mid-job
# however fast the machine is.
for _ in $(seq 1 1000); do
  lpstat -o "$KR_CUPS_QUEUE" 2>/dev/null | grep -q . && break
  kill -0 "$job" 2>/dev/null || break
  sleep 0.02
done
kill -STOP "$job" 2>/dev/null
kill -KILL "$KR_CUPSD_PID"
kill -CONT "$job" 2>/dev/null
wait "$job"
rc=$?
end=$(date +%s)
[ "$rc" -ne 0 ] || fail "a job whose scheduler died reported success: $(cat "$work/long.json")"
grep -q '"failed":true' "$work/long.json" || fail "no failure in the summary: $(cat "$work/long.json")"
[ $((end - start)) -lt 60 ] || fail "the failure took $((end - start)) s to be reported"
echo "ok: queue bytes match the file ($size bytes); a dead scheduler fails the job in $((end - start)) s"
