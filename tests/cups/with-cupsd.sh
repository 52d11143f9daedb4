#!/bin/bash
# Runs CMD... against a private CUPS scheduler with one raw queue whose device
# is a loopback listener standing in for the printer, then tears everything down.
#
#   tests/cups/with-cupsd.sh CMD [ARGS...]
#
# Nothing outside a fresh temporary folder is touched: the scheduler listens on
# its own socket and a free loopback port, keeps its spool, logs and state in the
# folder and runs no browsing. Works as root (backends then run as "lp") and as
# a normal user. CMD sees:
#   CUPS_SERVER            the private scheduler's socket
#   CUPS_SERVERROOT        its configuration folder (keeps /etc/cups out)
#   KR_CUPS_QUEUE          the raw queue's name
#   KR_CUPS_LISTENER_OUT   file receiving every byte the "printer" got
#                          (KR_CUPS_LISTENER_OUT.log: one line per connection, its byte count)
#   KR_CUPS_LISTENER_PID   the listener's process id
#   KR_CUPSD_PID           the scheduler's process id
#   KR_CUPS_DIR            the temporary folder (kept when KR_CUPS_KEEP=1)
#   KR_CUPS_ADMIN          "lpadmin -h <socket>" for changing queues
#   KR_CUPS_DEVICE_URI     the queue's device (to create the queue again)
# Exit status: CMD's, or 77 (skip) when cupsd, lpadmin or python3 is missing,
# or 70 when the scheduler could not be started.
set -u

if [ $# -eq 0 ]; then
  echo "usage: $0 CMD [ARGS...]" >&2
  exit 64
fi

here=$(cd "$(dirname "$0")" && pwd)
cupsd=${KR_CUPSD:-$(PATH=$PATH:/usr/sbin:/sbin command -v cupsd || true)}
lpadmin=$(PATH=$PATH:/usr/sbin:/sbin command -v lpadmin || true)
lpstat=$(command -v lpstat || true)
python=$(command -v python3 || true)
for tool in "$cupsd" "$lpadmin" "$lpstat" "$python"; do
  if [ -z "$tool" ] || [ ! -x "$tool" ]; then
    echo "SKIP: the CUPS integration harness needs cupsd, lpadmin, lpstat and python3 (missing: ${tool:-one of them})" >&2
    exit 77
  fi
done
serverbin=${KR_CUPS_SERVERBIN:-/usr/lib/cups}
datadir=${KR_CUPS_DATADIR:-/usr/share/cups}
if [ ! -x "$serverbin/backend/socket" ]; then
  echo "SKIP: no socket backend in $serverbin/backend" >&2
  exit 77
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/kr-cups.XXXXXX") || exit 70
# Backends run as "lp" when the scheduler runs as root: they must reach the spool.
chmod 0755 "$dir"
mkdir -p "$dir/log" "$dir/spool/tmp" "$dir/cache" "$dir/state" "$dir/ppd" "$dir/ssl"
cupsd_pid=""
listener_pid=""
watchdog_pid=""

cleanup() {
  [ -n "$watchdog_pid" ] && kill -TERM "$watchdog_pid" 2>/dev/null
  if [ -n "$cupsd_pid" ]; then
    kill -CONT "$cupsd_pid" 2>/dev/null
    kill -TERM "$cupsd_pid" 2>/dev/null
    for _ in $(seq 50); do kill -0 "$cupsd_pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$cupsd_pid" 2>/dev/null
    wait "$cupsd_pid" 2>/dev/null
  fi
  if [ -n "$listener_pid" ]; then
    kill -TERM "$listener_pid" 2>/dev/null
    wait "$listener_pid" 2>/dev/null
  fi
  if [ "${KR_CUPS_KEEP:-0}" = 1 ]; then
    echo "kept $dir" >&2
  else
    rm -rf "$dir"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The printer: a loopback listener on a port of its own choosing.
"$python" "$here/listener.py" "$dir/listener.out" "$dir/listener.port" </dev/null >"$dir/log/listener.err" 2>&1 &
listener_pid=$!
for _ in $(seq 100); do [ -s "$dir/listener.port" ] && break; sleep 0.05; done
if [ ! -s "$dir/listener.port" ]; then
  echo "with-cupsd: the listener did not start" >&2
  exit 70
fi
lport=$(cat "$dir/listener.port")

free_port() {
  "$python" -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

if [ "$(id -u)" = 0 ]; then
  user=lp; group=lp; sysgroup=root
else
  user=$(id -un); group=$(id -gn); sysgroup=$group
fi

sock="$dir/cups.sock"
started=0
for attempt in 1 2 3; do
  port=$(free_port)
  sed -e "s|@DIR@|$dir|g" -e "s|@PORT@|$port|g" -e "s|@SOCK@|$sock|g" \
    "$here/cupsd.conf.in" >"$dir/cupsd.conf"
  sed -e "s|@DIR@|$dir|g" -e "s|@USER@|$user|g" -e "s|@GROUP@|$group|g" \
    -e "s|@SYSGROUP@|$sysgroup|g" -e "s|@SERVERBIN@|$serverbin|g" -e "s|@DATADIR@|$datadir|g" \
    "$here/cups-files.conf.in" >"$dir/cups-files.conf"
  : >"$dir/printers.conf"
  "$cupsd" -f -c "$dir/cupsd.conf" -s "$dir/cups-files.conf" </dev/null >"$dir/log/cupsd.out" 2>&1 &
  cupsd_pid=$!
  for _ in $(seq 100); do
    if [ -S "$sock" ] && CUPS_SERVER="$sock" CUPS_SERVERROOT="$dir" lpstat -r >/dev/null 2>&1; then
      started=1
      break
    fi
    kill -0 "$cupsd_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ $started = 1 ] && break
  kill -KILL "$cupsd_pid" 2>/dev/null
  wait "$cupsd_pid" 2>/dev/null
  cupsd_pid=""
done
if [ $started != 1 ]; then
  echo "with-cupsd: the private scheduler did not start; its log:" >&2
  cat "$dir/log/cupsd.out" "$dir/log/error_log" 2>/dev/null | tail -n 30 >&2
  exit 70
fi

# Should this script be killed outright (a test timeout), the scheduler and the
# listener must not outlive it.
harness=$$
(
  while kill -0 "$harness" 2>/dev/null; do sleep 1; done
  kill -KILL "$cupsd_pid" "$listener_pid" 2>/dev/null
  [ "${KR_CUPS_KEEP:-0}" = 1 ] || rm -rf "$dir"
) </dev/null >/dev/null 2>&1 &
watchdog_pid=$!

export CUPS_SERVER="$sock"
export CUPS_SERVERROOT="$dir"
export KR_CUPS_QUEUE=kr_raw
export KR_CUPS_LISTENER_OUT="$dir/listener.out"
export KR_CUPS_LISTENER_PID=$listener_pid
export KR_CUPSD_PID=$cupsd_pid
export KR_CUPS_DIR="$dir"
export KR_CUPS_ADMIN="$lpadmin -h $sock"
export KR_CUPS_DEVICE_URI="socket://127.0.0.1:$lport"

if ! "$lpadmin" -h "$sock" -p "$KR_CUPS_QUEUE" -v "$KR_CUPS_DEVICE_URI" -E >"$dir/log/lpadmin.out" 2>&1; then
  echo "with-cupsd: could not create the raw queue:" >&2
  cat "$dir/log/lpadmin.out" >&2
  exit 70
fi

"$@"
status=$?
if [ $status != 0 ] && [ $status != 77 ]; then
  echo "with-cupsd: the scheduler's log (last lines):" >&2
  tail -n 20 "$dir/log/error_log" >&2 2>/dev/null
fi
exit $status
