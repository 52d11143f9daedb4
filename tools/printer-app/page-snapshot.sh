#!/bin/bash
# Saves the "Driver Settings" page of a private kestrane-printer-app as a
# self-contained HTML file (PAPPL's style sheet inlined), for docs/screens,
# and as a PNG beside it when wkhtmltoimage (Debian: wkhtmltopdf) is installed.
#   tools/printer-app/page-snapshot.sh [BUILD_DIR] [OUT]
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
out=${2:-$src/docs/screens/kestrane-printer-app-driver-settings.html}
. "$src/tests/printer-app/lib.sh" "$build" "$src"
pa_start
pa_add CJ70 "socket://127.0.0.1:9"
curl -sf "http://127.0.0.1:$PA_PORT/CJ70/driver" > "$PA_WORK/page.html" || fail "the page did not load"
curl -sf "http://127.0.0.1:$PA_PORT/style.css" > "$PA_WORK/style.css" || : > "$PA_WORK/style.css"
python3 - "$PA_WORK/page.html" "$PA_WORK/style.css" "$out" "$build" <<'PY'
import re, sys
page, css, out, build = sys.argv[1:5]
html = open(page, encoding="utf-8").read()
style = open(css, encoding="utf-8").read()
html = re.sub(r'<link rel="stylesheet"[^>]*>', "<style>\n" + style + "\n</style>", html, count=1)
html = re.sub(r'name="session" value="[^"]*"', 'name="session" value=""', html)
html = html.replace(build.rstrip("/") + "/", "BUILD/")
open(out, "w", encoding="utf-8").write(html)
PY
pa_stop
echo "wrote $out"
if command -v wkhtmltoimage >/dev/null; then
  png=${out%.html}.png
  # It exits 1 for the page's links to the running server (gone by now) but
  # still renders the page.
  rm -f "$png"
  QT_QPA_PLATFORM=offscreen wkhtmltoimage --quiet --width 1024 --quality 30 --disable-javascript \
    "$out" "$png" 2>/dev/null || :
  [ -s "$png" ] && echo "wrote $png"
fi
