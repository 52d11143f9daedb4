#!/bin/sh
# The main job: load the plug-in in the kestrane host and show what it reports.
set -eu
cd "$(dirname "$0")/.."
./build/bin/kestrane query
./build/bin/kestrane settings show
