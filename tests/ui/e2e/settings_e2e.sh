#!/bin/sh
# End-to-end: the settings dialog of kestrane gui driven over the accessibility bus on a private X
# server and session bus. Usage: settings_e2e.sh KESTRANE CJ70_DECODE IMAGE
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop_session.sh"
export KESTRANE="$1" CJ70_DECODE="$2" SAMPLE_IMAGE="$3"
dbus-run-session -- /usr/bin/python3 "$here/settings_e2e.py"
