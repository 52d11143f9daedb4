#!/bin/sh
# End-to-end: the gamut mapping editor driven over the accessibility bus on a private X
# server and session bus. Usage: gma_editor_e2e.sh HOST
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop_session.sh"
export GMA_EDITOR_HOST="$1"
dbus-run-session -- /usr/bin/python3 "$here/gma_editor_e2e.py"
