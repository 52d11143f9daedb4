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

# The settings keep the queue by name: a queue added before it moves its index,
# and the job still goes to it; a saved queue that is gone fails the job.
"$kestrane" settings set 14 "" > /dev/null || fail "clearing the output file"
"$kestrane" settings set printer-index 0 > /dev/null || fail "choosing the first queue"
# As the settings dialog saves it: the block with that index, and the queue's
# name beside it.
python3 - "$KESTRANE_REGISTRY" "$KR_CUPS_QUEUE" <<'PY' || fail "saving the queue name"
import struct, sys
path, queue = sys.argv[1:3]
lines = open(path, encoding="utf-8").read().splitlines()
i = lines.index("[software\\KestraneRip]")
for k, line in enumerate(lines):
    if line.startswith("Roland_CJ70=hex:"):
        block = bytearray.fromhex(line[len("Roland_CJ70=hex:"):])
        block[1972:1976] = struct.pack("<i", 0)  # PrinterIndex
        lines[k] = "Roland_CJ70=hex:" + block.hex().upper()
lines.insert(i + 1, "Roland_CJ70 Queue=sz:" + queue)
open(path, "w", encoding="utf-8").write("\n".join(lines) + "\n")
PY
$KR_CUPS_ADMIN -p aaa_first -E -v socket://127.0.0.1:9 -m raw || fail "adding a queue before ours"
"$kestrane" queues | head -1 | grep -q aaa_first || fail "the new queue is not the first one: $("$kestrane" queues)"
: > "$KR_CUPS_LISTENER_OUT"
"$kestrane" print "$src/data/sample-chart.png" --dpi 300 --quiet || fail "printing to the saved queue"
for _ in $(seq 1 100); do
  [ "$(stat -c %s "$KR_CUPS_LISTENER_OUT")" -ge "$size" ] && break
  sleep 0.1
done
cmp "$work/file.prn" "$KR_CUPS_LISTENER_OUT" || fail "the job did not reach the saved queue after the queues moved"
sed -i "s/^Roland_CJ70 Queue=.*/Roland_CJ70 Queue=sz:kr_removed/" "$KESTRANE_REGISTRY"
if "$kestrane" print "$src/data/sample-chart.png" --dpi 300 --quiet 2> "$work/gone.err"; then
  fail "a job for a queue that is gone reported success"
fi
grep -q "no longer installed" "$work/gone.err" || fail "no reason for the missing queue: $(cat "$work/gone.err")"
$KR_CUPS_ADMIN -x aaa_first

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
