#!/bin/sh
# End-to-end: kestrane gui's Settings > Profiles > Print Profile opens the
# profile wizard, which is filled in and accepted over the accessibility bus
# on a private X server and session bus; the sheet's print is then declined.
# Usage: profile_wizard_e2e.sh KESTRANE
set -eu
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop_session.sh"
export KESTRANE="$1"
dbus-run-session -- /usr/bin/python3 "$here/profile_wizard_e2e.py" "$work/profilewiz.ini"
