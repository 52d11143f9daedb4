#!/bin/sh
# End-to-end: kestrane gui driven over the accessibility bus on a private X
# server and session bus. Usage: black_generation_e2e.sh KESTRANE
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop_session.sh"
export KESTRANE="$1"
dbus-run-session -- /usr/bin/python3 "$here/black_generation_e2e.py"
