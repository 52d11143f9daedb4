#!/bin/bash
# What kestrane reports when a queue job meets a fault: exit status, message and
# the JSON fields (queue, job_id, job_state, reasons), checked against what the
# scheduler itself says about the job. Runs inside tests/cups/with-cupsd.sh.
#   job_faults_test.sh CASE BUILD_DIR SOURCE_DIR
# CASE: none, listener-killed, cancelled, disabled, removed, cupsd-stopped,
#       damaged-source, spool.
# Faults that must strike mid-job are applied while kestrane itself is held
# with SIGSTOP just after its job appeared at the scheduler, so they hit the
# middle of the job however fast the machine is.
set -u
export PATH=$PATH:/usr/sbin:/sbin  # cupsdisable lives there
if ! command -v ipptool >/dev/null || ! command -v cupsdisable >/dev/null; then
  echo "SKIP: needs ipptool (cups-ipp-utils) and cupsdisable (cups-client) to drive the scheduler" >&2
  exit 77
fi
case_name=$1
build=$2
src=$3
kestrane="$build/bin/kestrane"
work=$(mktemp -d "${TMPDIR:-/tmp}/kr-faults.XXXXXX")
kpid=""
cleanup() {
  [ -n "$kpid" ] && kill -CONT "$kpid" 2>/dev/null && kill -KILL "$kpid" 2>/dev/null
  kill -CONT "$KR_CUPSD_PID" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
export KESTRANE_REGISTRY="$work/registry.ini" KESTRANE_QUIET=1
# Short bounds so the stalled-server case takes seconds, not minutes.
export KESTRANE_CUPS_TIMEOUT=2
queue=$KR_CUPS_QUEUE
image="$src/data/sample-chart.png"
# About 2.7 MB of print data: long enough to be caught mid-job, short under the sanitizers.
dpi=60
fail() {
  echo "FAIL [$case_name]: $*" >&2
  for f in "$work"/*.json "$work"/*.err; do [ -f "$f" ] && { echo "--- $f" >&2; cat "$f" >&2; }; done
  exit 1
}

# json FILE EXPR: a value from kestrane's JSON (first job for print, the object for spool).
json() {
  python3 - "$1" "$2" <<'EOF'
import json, sys
d = json.load(open(sys.argv[1]))
if "jobs" in d:
    d = d["jobs"][0]
v = eval(sys.argv[2], {}, {"j": d})
print(json.dumps(v) if not isinstance(v, str) else v)
EOF
}

# The scheduler's own word on job N: its job-state keyword.
cups_state() {
  local port
  port=$(sed -n 's/^Listen 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$KR_CUPS_DIR/cupsd.conf")
  local uri="ipp://127.0.0.1:$port/printers/$queue"
  cat >"$work/get-job.test" <<EOF
{ OPERATION Get-Job-Attributes
  GROUP operation-attributes-tag
  ATTR charset attributes-charset utf-8
  ATTR naturalLanguage attributes-natural-language en
  ATTR uri printer-uri \$uri
  ATTR integer job-id $1
  DISPLAY job-state
}
EOF
  ipptool -c "$uri" "$work/get-job.test" 2>/dev/null | tail -n 1
}

# Starts kestrane ARGS... in the background (JSON to $work/out.json).
start() {
  "$kestrane" "$@" >"$work/out.json" 2>"$work/out.err" &
  kpid=$!
}
finish() {
  wait "$kpid"
  rc=$?
  kpid=""
}
# Waits for kestrane's job (numbered above ${1:-0}) at the scheduler; prints its id.
new_job() {
  local id=""
  for _ in $(seq 1 1000); do
    id=$(lpstat -o "$queue" 2>/dev/null | sed -n "s/^$queue-\([0-9]*\) .*/\1/p" | sort -n | tail -n 1)
    [ -n "$id" ] && [ "$id" -gt "${1:-0}" ] && break
    id=""
    kill -0 "$kpid" 2>/dev/null || break
    sleep 0.02
  done
  [ -n "$id" ] || fail "the job never reached the scheduler"
  echo "$id"
}
# Holds kestrane as soon as its job is at the scheduler; prints the job id.
hold_mid_job() {
  local id
  id=$(new_job "${1:-0}") || exit 1
  kill -STOP "$kpid"
  echo "$id"
}
# Waits until the printer has received N bytes (at most 20 s).
printer_got() {
  for _ in $(seq 1 200); do
    [ "$(stat -c %s "$KR_CUPS_LISTENER_OUT")" -ge "$1" ] && return 0
    sleep 0.1
  done
  return 1
}
expect_rc() { [ "$rc" = "$1" ] || fail "exit status $rc, expected $1"; }
expect_json() { [ "$(json "$work/out.json" "$1")" = "$2" ] || fail "$1 is $(json "$work/out.json" "$1"), expected $2"; }

# The same job to a file: its bytes, size and rows ($size, $all_rows).
file_job() {
  "$kestrane" print "$image" --dpi "$dpi" -o "$work/file.prn" --json >"$work/file.json" 2>/dev/null ||
    fail "printing to a file"
  size=$(stat -c %s "$work/file.prn")
  all_rows=$(json "$work/file.json" 'j["rows"]')
}
# Jobs that need not be caught mid-way are small.
small=200

case $case_name in
none)
  # The job completes: --wait says so, and the printer has every byte.
  dpi=$small
  file_job
  start print "$image" --dpi "$dpi" --queue "$queue" --json --wait --wait-timeout 30
  finish
  expect_rc 0
  expect_json 'j["queue"]' "$queue"
  expect_json 'j["job_state"]' completed
  expect_json 'j["failed"]' false
  expect_json 'j["bytes"]' "$size"
  id=$(json "$work/out.json" 'j["job_id"]')
  [ "$id" -gt 0 ] || fail "no job id"
  [ "$(cups_state "$id")" = completed ] || fail "the scheduler says $(cups_state "$id")"
  printer_got "$size" || fail "the printer got $(stat -c %s "$KR_CUPS_LISTENER_OUT") of $size bytes"
  cmp -s "$work/file.prn" "$KR_CUPS_LISTENER_OUT" || fail "the printer got other bytes than the file holds"
  ;;
listener-killed)
  # The printer goes away mid-job: the scheduler keeps the job and retries, so
  # the job is queued (exit 0) -- never reported as printed -- and --wait runs
  # into its limit with the scheduler's message about the printer.
  start print "$image" --dpi "$dpi" --queue "$queue" --json --wait --wait-timeout 3
  id=$(hold_mid_job)
  kill -KILL "$KR_CUPS_LISTENER_PID"
  kill -CONT "$kpid"
  finish
  expect_rc 75
  expect_json 'j["wait_timed_out"]' true
  expect_json 'j["job_id"]' "$id"
  state=$(json "$work/out.json" 'j["job_state"]')
  case $state in pending | processing) ;; *) fail "job_state $state" ;; esac
  msg=$(json "$work/out.json" 'j["job_message"]')
  [ -n "$msg" ] || fail "no message from the scheduler about the printer"
  [ "$(cups_state "$id")" != completed ] || fail "the scheduler calls the job completed"
  # Without --wait the same fault is a queued job, exit 0, with its job number.
  start print "$image" --dpi "$small" --queue "$queue" --json
  finish
  expect_rc 0
  expect_json 'j["failed"]' false
  state=$(json "$work/out.json" 'j["job_state"]')
  case $state in pending | processing) ;; *) fail "job_state $state" ;; esac
  ;;
cancelled)
  # Cancelled at the scheduler mid-job: sending stops, exit 1, the reason shown.
  file_job
  start print "$image" --dpi "$dpi" --queue "$queue" --json
  id=$(hold_mid_job)
  cancel "$queue-$id" || fail "cancel failed"
  # Held past the client's interval between looks at the job, so its first
  # look after it goes on is due whatever the machine's speed.
  sleep 1.2
  kill -CONT "$kpid"
  finish
  expect_rc 1
  expect_json 'j["job_id"]' "$id"
  expect_json 'j["job_state"]' canceled
  expect_json 'j["failed"]' true
  # The scheduler's reason (for a job cancelled while it comes in, cupsd keeps
  # "processing-to-stop-point").
  expect_json 'len(j["job_state_reasons"]) > 0' true
  err=$(json "$work/out.json" 'j["error"]')
  case $err in *"job $id was canceled"*) ;; *) fail "error: $err" ;; esac
  case $err in *": OK"*) fail "error: $err" ;; esac
  rows=$(json "$work/out.json" 'j["rows"]')
  [ "$rows" -lt "$all_rows" ] || fail "all $rows rows were sent after the cancel"
  ;;
disabled)
  # A stopped queue keeps the job: queued, exit 0, the printer's state given;
  # --wait with a short limit ends with its own exit status.
  cupsdisable -r "held for the test" "$queue" || fail "cupsdisable failed"
  start print "$image" --dpi "$small" --queue "$queue" --json
  finish
  expect_rc 0
  expect_json 'j["job_state"]' pending
  expect_json 'j["printer_stopped"]' true
  expect_json 'j["printer_message"]' "held for the test"
  id=$(json "$work/out.json" 'j["job_id"]')
  start print "$image" --dpi "$small" --queue "$queue" --json --wait --wait-timeout 1
  finish
  expect_rc 75
  expect_json 'j["wait_timed_out"]' true
  expect_json 'j["job_state"]' pending
  "$kestrane" print "$image" --dpi "$small" --queue "$queue" --wait --wait-timeout 1 >/dev/null 2>"$work/text.err"
  rc=$?
  expect_rc 75
  grep -q "queued as job [0-9]*; the printer has stopped: held for the test" "$work/text.err" ||
    fail "message: $(cat "$work/text.err")"
  [ "$(cups_state "$id")" = pending ] || fail "the scheduler says $(cups_state "$id")"
  ;;
removed)
  # The queue is deleted mid-job: exit 1, the job is gone.
  start print "$image" --dpi "$dpi" --queue "$queue" --json
  id=$(hold_mid_job)
  $KR_CUPS_ADMIN -x "$queue" || fail "lpadmin -x failed"
  kill -CONT "$kpid"
  finish
  expect_rc 1
  expect_json 'j["failed"]' true
  expect_json 'j["job_id"]' "$id"
  state=$(json "$work/out.json" 'j["job_state"]')
  case $state in removed | canceled | aborted) ;; *) fail "job_state $state" ;; esac
  err=$(json "$work/out.json" 'j["error"]')
  case $err in "" | *": OK"*) fail "error: $err" ;; esac
  ;;
cupsd-stopped)
  # The scheduler hangs mid-job: kestrane gives up within its bound (2 s here)
  # with a real message instead of hanging.
  start print "$image" --dpi "$dpi" --queue "$queue" --json
  id=$(hold_mid_job)
  kill -STOP "$KR_CUPSD_PID"
  t0=$(date +%s)
  kill -CONT "$kpid"
  finish
  took=$(($(date +%s) - t0))
  kill -CONT "$KR_CUPSD_PID"
  expect_rc 1
  [ "$took" -lt 20 ] || fail "took $took s to give up"
  expect_json 'j["failed"]' true
  expect_json 'j["job_id"]' "$id"
  err=$(json "$work/out.json" 'j["error"]')
  case $err in *"did not answer in time"*) ;; *) fail "error: $err" ;; esac
  # Nobody could say what became of the job: that is what the JSON says.
  expect_json 'j["job_state"]' unknown
  # (Over its local socket the scheduler, back again, may take the end of the
  # connection for the end of the document; nothing on this side can prevent it.)
  # Over TCP the cut-off document's connection is reset, so the scheduler does
  # not take what it had for a whole job and never prints it.
  sleep 2
  printed=$(stat -c %s "$KR_CUPS_LISTENER_OUT")
  port=$(sed -n 's/^Listen 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$KR_CUPS_DIR/cupsd.conf")
  CUPS_SERVER=127.0.0.1:$port start print "$image" --dpi "$dpi" --queue "$queue" --json
  id=$(hold_mid_job "$id")
  kill -STOP "$KR_CUPSD_PID"
  kill -CONT "$kpid"
  finish
  kill -CONT "$KR_CUPSD_PID"
  expect_rc 1
  expect_json 'j["job_id"]' "$id"
  sleep 2
  # On a fast machine the whole document may have gone out before kestrane was
  # held; only a job that was really cut off must never print.
  file_job
  sent=$(json "$work/out.json" 'j["bytes"]')
  if [ "$sent" -lt "$size" ]; then
    case $(cups_state "$id") in completed | processing) fail "the cut-off job is $(cups_state "$id")" ;; esac
    [ "$(stat -c %s "$KR_CUPS_LISTENER_OUT")" = "$printed" ] || fail "the printer got part of the cut-off job"
  fi
  ;;
damaged-source)
  # The image breaks off mid-job: exit 1 naming the file, the rows and bytes
  # that went out, and the queue job cancelled, never completed.
  file_job
  head -c 60000 "$image" >"$work/damaged.png"  # breaks off about halfway down
  start print "$work/damaged.png" --dpi "$dpi" --queue "$queue" --json
  finish
  expect_rc 1
  expect_json 'j["failed"]' true
  expect_json 'j["job_state"]' canceled
  err=$(json "$work/out.json" 'j["error"]')
  case $err in *damaged.png*) ;; *) fail "error: $err" ;; esac
  rows=$(json "$work/out.json" 'j["rows"]')
  bytes=$(json "$work/out.json" 'j["bytes"]')
  [ "$rows" -gt 0 ] && [ "$rows" -lt "$all_rows" ] || fail "rows $rows of $all_rows"
  [ "$bytes" -gt 0 ] && [ "$bytes" -lt "$size" ] || fail "bytes $bytes"
  id=$(json "$work/out.json" 'j["job_id"]')
  [ "$(cups_state "$id")" = canceled ] || fail "the scheduler says $(cups_state "$id")"
  # To a file the same failure leaves a whole stream of the rows that were read.
  start print "$work/damaged.png" --dpi "$dpi" -o "$work/damaged.prn" --json
  finish
  expect_rc 1
  expect_json 'j["rows"]' "$rows"
  expect_json 'j["bytes"]' "$(stat -c %s "$work/damaged.prn")"
  "$build/bin/cj70-decode" --json "$work/damaged.prn" >"$work/decoded.json" || fail "the print file does not decode"
  [ "$(json "$work/decoded.json" 'j["rows"]')" = "$rows" ] || fail "the print file holds other rows"
  ;;
spool)
  # A spooled print file follows the same rules.
  dpi=$small
  file_job
  start spool "$work/file.prn" --queue "$queue" --json --wait --wait-timeout 30
  finish
  expect_rc 0
  expect_json 'j["sent"]' true
  expect_json 'j["queue"]' "$queue"
  expect_json 'j["job_state"]' completed
  expect_json 'j["bytes"]' "$size"
  cupsdisable "$queue" || fail "cupsdisable failed"
  start spool "$work/file.prn" --queue "$queue" --json --wait --wait-timeout 1
  finish
  expect_rc 75
  expect_json 'j["job_state"]' pending
  expect_json 'j["printer_stopped"]' true
  id=$(json "$work/out.json" 'j["job_id"]')
  cancel "$queue-$id" || fail "cancel failed"
  start spool "$work/file.prn" --queue "$queue" --json
  finish
  expect_rc 0
  id=$(json "$work/out.json" 'j["job_id"]')
  # Cancelled while the scheduler holds it: --wait reports the failure.
  start spool "$work/file.prn" --queue "$queue" --json --wait --wait-timeout 20
  # (Cancelled while the file still goes in or once kestrane waits: a failure either way.)
  id=$(new_job "$id")
  cancel "$queue-$id" || fail "cancel failed"
  finish
  expect_rc 1
  expect_json 'j["sent"]' false
  expect_json 'j["job_state"]' canceled
  ;;
*)
  echo "unknown case $case_name" >&2
  exit 64
  ;;
esac
echo "ok: $case_name"
