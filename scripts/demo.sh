#!/bin/sh
# First README command: install what is missing, build, run the main job.
set -eu
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
./scripts/main-job.sh
