#!/bin/bash
# Saves the "Driver Settings" page of a private kestrane-printer-app as a
# self-contained HTML file (PAPPL's style sheet inlined), for docs/screens.
#   tools/printer-app/page-snapshot.sh [BUILD_DIR] [OUT]
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:-$src/build}" && pwd)
out=${2:-$src/docs/screens/kestrane-printer-app-driver-settings.html}
. "$src/tests/printer-app/lib.sh" "$build" "$src"
pa_start
pa_add CJ70 "socket://127.0.0.1:9"
curl -sf "http://127.0.0.1:$PA_PORT/CJ70/driver" > page.html || fail "the page did not load"
curl -sf "http://127.0.0.1:$PA_PORT/style.css" > style.css || : > style.css
python3 - page.html style.css "$out" "$build" <<'PY'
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
