#!/bin/sh
# The main job: print the bundled test chart through the plug-in with the
# kestrane host into out/sample.prn, then decode that print file back into
# out/sample.png, so the printed result can be seen as an image.
set -eu
cd "$(dirname "$0")/.."
mkdir -p out
./build/bin/kestrane query
profile=build/bin/Profiles/FOGRA39.icc
if [ -f "$profile" ]; then
  set -- --profile "$profile"
else
  set --
fi
./build/bin/kestrane print data/sample-chart.png -o out/sample.prn "$@"
./build/bin/cj70-decode out/sample.prn --png out/sample.png
echo "Printed data/sample-chart.png to out/sample.prn; its decoded preview is out/sample.png"
