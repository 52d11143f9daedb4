#!/bin/sh
# Configures and builds into build/ (Release): build/lib/libRoland_CJ70.so, build/bin/kestrane, ...
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc)}
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build -j "$JOBS"
