#!/bin/bash
# The printer application as a driverless CUPS queue: a private cupsd adds it
# with "-m everywhere", cups-filters turn a PDF into raster, and the loopback
# printer receives a stream cj70-decode reads; lp -o print-quality=3 (draft)
# arrives as the 180 dpi print mode. Runs inside tests/cups/with-cupsd.sh.
#   printer_app_cups_test.sh BUILD_DIR SOURCE_DIR
set -u
cups_server=$CUPS_SERVER
. "$(dirname "$0")/lib.sh"
export CUPS_SERVER=$cups_server
cd "$PA_WORK"
pa_start
pa_add CJ70 "$KR_CUPS_DEVICE_URI"
$KR_CUPS_ADMIN -p CJ70 -E -v "ipp://127.0.0.1:$PA_PORT/ipp/print/CJ70" -m everywhere > lpadmin.out 2>&1 ||
  fail "lpadmin -m everywhere: $(cat lpadmin.out)"
python3 "$src/tests/printer-app/make_pdf.py" bars.pdf
: > "$KR_CUPS_LISTENER_OUT"
lp -d CJ70 -o print-quality=3 bars.pdf > lp.out 2>&1 ||
  fail "lp: $(cat lp.out)"
cups_job=$(sed -n 's/.*request id is CJ70-\([0-9]*\).*/\1/p' lp.out)
for _ in $(seq 1 300); do
  state=$(lpstat -W completed -o CJ70 2>/dev/null | grep -c "CJ70-$cups_job ")
  [ "$state" = 1 ] && break
  sleep 0.2
done
[ "$state" = 1 ] || fail "the CUPS job did not complete: $(lpstat -l -o CJ70 2>&1; tail -20 "$KR_CUPS_DIR/log/error_log")"
for _ in $(seq 1 100); do [ -s "$KR_CUPS_LISTENER_OUT.log" ] && break; sleep 0.1; done
[ -s "$KR_CUPS_LISTENER_OUT" ] || fail "the printer received nothing"
"$decode" --json "$KR_CUPS_LISTENER_OUT" > decoded.json || fail "cj70-decode cannot read the stream"
grep -q '"resolution":\[180,180\]' decoded.json || fail "lp -o print-quality=3 did not print at 180 dpi: $(head -c 400 decoded.json)"
echo "ok: a PDF printed through a driverless CUPS queue arrives as a decodable stream ($(stat -c %s "$KR_CUPS_LISTENER_OUT") bytes)"
pa_stop || fail "the printer application did not shut down cleanly"
