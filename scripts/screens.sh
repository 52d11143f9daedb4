#!/bin/sh
# Renders every window and page of the plug-in on the offscreen platform into
# docs/screens/<Form>[-<page>].png (builds first when needed).
# Usage: scripts/screens.sh [PROFILE]   (the profile the black-generation graph uses)
set -eu
cd "$(dirname "$0")/.."
[ -x build/tests/kr-form-screens ] || ./scripts/build.sh >/dev/null
cmake --build build --target kr_form_screens -j "${JOBS:-$(nproc)}" >/dev/null
reg=$(mktemp "${TMPDIR:-/tmp}/kr-screens-XXXXXX.ini")
trap 'rm -f "$reg" "$reg.lock"' EXIT
# A private store and no host folder, so the pictures never show this machine's settings.
QT_QPA_PLATFORM=offscreen KESTRANE_REGISTRY="$reg" KESTRANE_HOST_DIR=/nonexistent/host/ \
  build/tests/kr-form-screens docs/screens "$@"
# The printer application's settings page (HTML, and PNG when wkhtmltoimage is installed).
if [ -x build/bin/kestrane-printer-app ] || cmake --build build --target kestrane-printer-app -j "${JOBS:-$(nproc)}" >/dev/null 2>&1; then
  tools/printer-app/page-snapshot.sh build >/dev/null
fi
