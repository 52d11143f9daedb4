# Shared by the printer-app tests: a private printer application (own port,
# state folder, temporary folder and registry) with a loopback printer.
#   pa_start BUILD SOURCE   sets PA_URI, PA_OUT (the listener's file), PA_WORK
build=$1
src=$2
PA_WORK=$(mktemp -d "${TMPDIR:-/tmp}/kr-printer-app.XXXXXX")
export TMPDIR="$PA_WORK" XDG_STATE_HOME="$PA_WORK/state" HOME="$PA_WORK" KESTRANE_REGISTRY="$PA_WORK/registry.ini"
unset XDG_CONFIG_HOME
# Under the sanitizers, what PAPPL and libcups keep until exit is theirs.
# (A later "suppressions=" wins over an earlier one, so this file goes last and
# also carries the general entries of tests/lsan.supp.)
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$src/tests/printer-app/lsan.supp"
app="$build/bin/kestrane-printer-app"
kestrane="$build/bin/kestrane"
decode="$build/bin/cj70-decode"
PA_PIDS=()
pa_cleanup() {
  [ -n "${PA_SERVER:-}" ] && { kill -TERM "$PA_SERVER" 2>/dev/null; for _ in $(seq 1 50); do kill -0 "$PA_SERVER" 2>/dev/null || break; sleep 0.1; done; kill -KILL "$PA_SERVER" 2>/dev/null; }
  for p in "${PA_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  if [ "${KR_PA_KEEP:-0}" = 1 ]; then echo "kept $PA_WORK" >&2; else rm -rf "$PA_WORK"; fi
}
trap pa_cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$PA_WORK/server.log" ] && tail -30 "$PA_WORK/server.log" >&2
  exit 1
}
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

# A loopback printer writing what it receives to FILE; sets LPORT to its port.
start_listener() {
  local out=$1
  rm -f "$out.port"
  python3 "$src/tests/cups/listener.py" "$out" "$out.port" > /dev/null 2>&1 &
  PA_PIDS+=($!)
  for _ in $(seq 1 100); do [ -f "$out.port" ] && break; sleep 0.05; done
  LPORT=$(cat "$out.port")
}

# pa_stop: stops the server as a service manager does (SIGTERM; a shutdown
# request can wait up to half a minute for the server's idle poll); false unless
# it exits with status 0.
pa_stop() {
  local rc
  kill -TERM "$PA_SERVER"
  wait "$PA_SERVER"
  rc=$?
  PA_SERVER=""
  [ "$rc" = 0 ] || { echo "the printer application exited with status $rc" >&2; tail -5 "$PA_WORK/server.out" >&2; return 1; }
}

pa_start() {
  # A free port can be taken by someone else before the server binds it: then again on another.
  for attempt in 1 2 3; do
    PA_PORT=$(free_port)
    "$app" server -o server-port="$PA_PORT" -o log-level=${PA_LOG_LEVEL:-info} -o log-file="$PA_WORK/server.log" \
      -o listen-hostname=127.0.0.1 > "$PA_WORK/server.out" 2>&1 &
    PA_SERVER=$!
    for _ in $(seq 1 100); do
      curl -sf -o /dev/null "http://127.0.0.1:$PA_PORT/" && "$app" status > /dev/null 2>&1 && return 0
      kill -0 "$PA_SERVER" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$PA_SERVER" 2>/dev/null
    wait "$PA_SERVER" 2>/dev/null
    PA_SERVER=""
  done
  fail "the printer application did not start: $(cat "$PA_WORK/server.out")"
}

# pa_add NAME DEVICE_URI: a CJ70 printer; sets PA_URI to its IPP address.
pa_add() {
  # (-u: the sub-commands would start a private server of their own when they
  # cannot reach this one.)
  "$app" add -u "ipp://127.0.0.1:$PA_PORT/ipp/system" -d "$1" -v "$2" -m roland_cj70 || fail "adding printer $1"
  PA_URI="ipp://127.0.0.1:$PA_PORT/ipp/print/$1"
}

# submit URI FILE FORMAT [ipptool -d ...]: echoes the job id.
submit() {
  local uri=$1 file=$2 format=$3
  shift 3
  ipptool -tv -d jobname=sample-chart.png -d noise=0 -d filetype="$format" "$@" -f "$file" "$uri" \
    "$src/tests/printer-app/print-job.test" > "$PA_WORK/submit.out" 2>&1 || { cat "$PA_WORK/submit.out" >&2; return 1; }
  sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p' "$PA_WORK/submit.out" | head -1
}

# job_state URI ID: waits until the job has ended; echoes "state|message|reasons".
job_state() {
  local out state
  for _ in $(seq 1 600); do
    out=$(ipptool -tv -d job_id="$2" "$1" "$src/tests/printer-app/get-job.test" 2>&1)
    state=$(sed -n 's/.*job-state (enum) = \(.*\)/\1/p' <<<"$out" | head -1)
    case "$state" in
      completed|aborted|canceled)
        echo "$state|$(sed -n 's/.*job-state-message (textWithoutLanguage) = \(.*\)/\1/p' <<<"$out" | head -1)|$(sed -n 's/.*job-state-reasons ([a-z0-9]*) = \(.*\)/\1/p' <<<"$out" | head -1)"
        return 0 ;;
    esac
    sleep 0.1
  done
  echo "timeout|$out"
}

# last_job URI: echoes the highest job id the printer knows.
last_job() {
  ipptool -tv "$1" "$src/tests/printer-app/get-jobs.test" 2>&1 | sed -n 's/.*job-id (integer) = \([0-9]*\).*/\1/p' | sort -n | tail -1
}

# printer_idle URI: waits up to 5 s for the printer to be idle; false with its state otherwise.
printer_idle() {
  local ps
  for _ in $(seq 1 50); do
    ps=$(printer_state "$1")
    case "$ps" in idle*) return 0 ;; esac
    sleep 0.1
  done
  echo "$ps"
  return 1
}

# printer_state URI: echoes "state reasons".
printer_state() {
  ipptool -tv "$1" "$src/tests/printer-app/get-printer.test" 2>&1 |
    sed -n 's/.*printer-state (enum) = \(.*\)/\1/p; s/.*printer-state-reasons ([a-z0-9]*) = \(.*\)/\1/p' | tr '\n' ' '
}

# wait_size FILE BYTES: until FILE holds at least BYTES.
wait_size() {
  for _ in $(seq 1 300); do
    [ -f "$1" ] && [ "$(stat -c %s "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
