#!/bin/sh
# End-to-end: kestrane gui's Settings > Profiles... driven over the
# accessibility bus on a private X server and session bus: the browser lists
# the profile folder, a profile is chosen with Select and applied to the
# settings. Usage: profile_browser_e2e.sh KESTRANE
set -eu
sample="$(dirname "$1")/Profiles"
[ -f "$sample/FOGRA39.icc" ] || { echo "skipped: the sample profile was not built"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
. "$here/desktop_session.sh"
export KESTRANE="$1"
mkdir -p "$work/host/Profiles"
cp "$sample"/FOGRA39.icc "$sample"/FOGRA39.LUT "$work/host/Profiles/"
printf '[Search Info]\nProfile_Catagory=CLR\nPRN_Catagory=ROLAND_CJ70\nMEDIA_Catagory=vinyl\nINK_Catagory=dye\nINK_Set=CMYK\nOutput_Catagory=DRAFT\n' \
  >"$work/host/Profiles/vinyl.icc"
dbus-run-session -- /usr/bin/python3 "$here/profile_browser_e2e.py" "$work/host/Profiles/"
