#!/bin/bash
# kestrane-printer-app end to end: raster and image jobs through ipptool reach a
# loopback printer as exactly the stream kestrane print makes of the same
# pixels; bad documents, bad attributes and bad devices fail the way a user can
# act on, and the printer stays ready.
#   printer_app_test.sh BUILD_DIR SOURCE_DIR [jobs|documents|devices]
# (each part on a server of its own, so they can run side by side)
set -u
part=${3:-all}
. "$(dirname "$0")/lib.sh"
want() { [ "$part" = all ] || [ "$part" = "$1" ]; }
chart="$src/data/sample-chart.png"
cd "$PA_WORK"

pa_start
start_listener "$PA_WORK/out.prn"
pa_add CJ70 "socket://127.0.0.1:$LPORT"
out="$PA_WORK/out.prn"

# The references: kestrane print at the same settings, noise 0.
KESTRANE_REGISTRY="$PA_WORK/ref-registry.ini" "$kestrane" print "$chart" --dpi 360 --noise 0 -o ref-raster.prn --quiet ||
  fail "kestrane print (raster reference)"
KESTRANE_REGISTRY="$PA_WORK/ref-registry.ini" "$kestrane" print "$chart" --noise 0 -o ref-png.prn --quiet ||
  fail "kestrane print (PNG reference)"
"$build/tests/make_raster" chart.pwg --image "$chart" --dpi 360 || fail "making the PWG raster"
"$build/tests/make_raster" chart.urf --image "$chart" --dpi 360 --apple || fail "making the Apple raster"

# expect_stream NAME REFERENCE: the listener's bytes are REFERENCE's, and decode.
expect_stream() {
  wait_size "$out" "$(stat -c %s "$2")" || fail "$1: the printer received $(stat -c %s "$out") of $(stat -c %s "$2") bytes"
  sleep 0.3
  cmp "$2" "$out" || fail "$1: the printer received other bytes than kestrane print makes"
  "$decode" "$out" > /dev/null || fail "$1: cj70-decode cannot read the stream"
  : > "$out"
}
if want jobs; then
for doc in "chart.pwg image/pwg-raster ref-raster.prn" "chart.urf image/urf ref-raster.prn" "$chart image/png ref-png.prn"; do
  set -- $doc
  id=$(submit "$PA_URI" "$1" "$2") || fail "submitting $2"
  st=$(job_state "$PA_URI" "$id")
  [ "${st%%|*}" = completed ] || fail "$2 job: $st"
  expect_stream "$2" "$3"
done
# Monochrome: a grey raster prints (each grey as the same red, green and blue).
"$build/tests/make_raster" grey.pwg --image "$chart" --dpi 180 --grey || fail "making the grey raster"
id=$(submit "$PA_URI" grey.pwg image/pwg-raster) || fail "submitting the grey raster"
[ "$(job_state "$PA_URI" "$id" | cut -d'|' -f1)" = completed ] || fail "the grey raster did not print"
wait_size "$out" 1000 || fail "the grey raster sent nothing"
sleep 0.3
"$decode" --json "$out" | grep -q '"resolution":\[180,180\]' || fail "the grey raster at 180 dpi does not decode as such"
: > "$out"

# An image with an embedded profile is colour-managed the way kestrane print does it.
icc=/usr/share/color/icc/compatibleWithAdobeRGB1998.icc
if [ -f "$icc" ]; then
  python3 "$src/tests/printer-app/add_iccp.py" "$chart" "$icc" tagged.png
  if [ -f "$build/bin/Profiles/FOGRA39.icc" ]; then
    KESTRANE_REGISTRY="$PA_WORK/ref-registry.ini" "$kestrane" print tagged.png --noise 0 -o ref-tagged.prn --quiet ||
      fail "kestrane print (embedded profile reference)"
    cmp -s ref-tagged.prn ref-png.prn && fail "the embedded profile made no difference to kestrane print"
    id=$(submit "$PA_URI" tagged.png image/png) || fail "submitting the tagged PNG"
    [ "$(job_state "$PA_URI" "$id" | cut -d'|' -f1)" = completed ] || fail "the tagged PNG did not print"
    expect_stream "embedded profile" ref-tagged.prn
  else
    # No printer profile at all (a build without the sample profile): the
    # colour-managed page cannot be separated, so the job ends with the reason
    # instead of a blank print.
    id=$(submit "$PA_URI" tagged.png image/png) || fail "submitting the tagged PNG"
    st=$(job_state "$PA_URI" "$id")
    [ "${st%%|*}" = aborted ] || fail "a colour-managed page without a printer profile ended as: $st"
    grep -q "needs a printer profile" <<<"$st" || fail "no reason for the unprintable page: $st"
    : > "$out"
  fi
fi
ipptool -tv -d job_id=2 "$PA_URI" "$src/tests/printer-app/get-job.test" | grep -q "job-impressions-completed (integer) = 1" ||
  fail "job-impressions-completed is not 1"
echo "ok: PWG, Apple raster and PNG jobs match kestrane print byte for byte"

# Refused attributes: the answer says client-error-attributes-or-values-not-supported.
ipptool -t -f "$chart" "$PA_URI" "$src/tests/printer-app/refused.test" > refused.out 2>&1 || { cat refused.out; fail "attributes were not refused"; }
echo "ok: unknown vendor values, a profile outside its folder, too wide media and resolutions are refused"

# The driver's settings page lists the settings and the profiles; a change made
# there becomes the printer's default for the next jobs.
page="http://127.0.0.1:$PA_PORT/CJ70/driver"
curl -sf "$page" > page.html || fail "the settings page does not load"
for want in "Driver Settings" 'name="roland-cj70-dither"' 'name="roland-cj70-ink-set"' 'name="roland-cj70-noise"' \
            'name="roland-cj70-profile"' 'id="profiles"'; do
  grep -q "$want" page.html || fail "the settings page lacks $want"
done
profiles=$(sed -n 's/.*Folder: \([^<]*\)<.*/\1/p' page.html)
for f in "$profiles"*.icc; do
  [ -e "$f" ] || continue
  grep -q "<td>$(basename "$f")</td>" page.html || fail "the profile list lacks $(basename "$f")"
done
token=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' page.html | head -1)
curl -sf -b page.cookies -c page.cookies "$page" > page.html
token=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' page.html | head -1)
curl -sf -b page.cookies -c page.cookies --data "session=$token&roland-cj70-dither=screen-2&roland-cj70-noise=0&roland-cj70-ink-set=cmyk&roland-cj70-profile=none" \
  "$page" > posted.html || fail "posting the settings page"
grep -q "Changes saved." posted.html || fail "the settings were not saved: $(grep -o 'banner">[^<]*' posted.html)"
curl -sf --data "session=forged&roland-cj70-dither=screen-5" "$page" > forged.html
grep -q "Changes saved." forged.html && fail "a form without its session token changed the settings"
ipptool -tv "$PA_URI" "$src/tests/printer-app/get-defaults.test" | grep -q "roland-cj70-dither-default (keyword) = screen-2" ||
  fail "the page's dither did not become the printer's default"
KESTRANE_REGISTRY="$PA_WORK/ref-registry.ini" "$kestrane" print "$chart" --noise 0 --dither 2 -o ref-screen.prn --quiet ||
  fail "kestrane print (screen reference)"
id=$(submit "$PA_URI" "$chart" image/png) || fail "submitting with the new default"
[ "$(job_state "$PA_URI" "$id" | cut -d'|' -f1)" = completed ] || fail "the job with the new default did not print"
expect_stream "page default" ref-screen.prn
curl -sf -b page.cookies -c page.cookies "$page" > page.html
token=$(sed -n 's/.*name="session" value="\([^"]*\)".*/\1/p' page.html | head -1)
curl -sf -b page.cookies --data "session=$token&roland-cj70-dither=error-diffusion&roland-cj70-noise=0" "$page" > /dev/null
echo "ok: the settings page lists the settings and profiles; its defaults reach the jobs"

# The same names on the printer application's own command line, for this job only.
"$app" submit -u "$PA_URI" -d CJ70 -o roland-cj70-dither=screen-2 -o roland-cj70-noise=0 -o job-name=sample-chart.png "$chart" \
  > submit.out 2>&1 || fail "submit -o: $(cat submit.out)"
expect_stream "submit -o" ref-screen.prn
"$app" submit -u "$PA_URI" -d CJ70 -o roland-cj70-dither=screen-9 "$chart" > submit.out 2>&1 && fail "submit -o with an unknown dither printed"
grep -q "roland-cj70-dither" submit.out || fail "submit -o: the refusal does not name the option: $(cat submit.out)"
echo "ok: submit -o takes the driver's options and refuses unknown values"

fi
if want documents; then
# Bad documents: the job fails with a reason; the printer is idle and the next job prints.
"$build/tests/make_raster" cut.pwg --image "$chart" --dpi 360 --cut-after 400 || fail "making the cut raster"
head -c 20000 "$chart" > cut.png
printf 'not an image at all' > junk.png
# (A raster job is answered once it has printed, and a short raster leaves the
# server waiting for rows the client never sends: the client's time-out ends it.)
for doc in "cut.pwg image/pwg-raster" "cut.png image/png" "junk.png image/png"; do
  set -- $doc
  # (A raster job finds the printer busy while another job still prints.)
  printer_idle "$PA_URI" > /dev/null || fail "the printer does not become idle"
  before=$(last_job "$PA_URI")
  submit "$PA_URI" "$1" "$2" -T 3 > /dev/null 2>&1
  id=$(last_job "$PA_URI")
  [ "$id" != "$before" ] || fail "$1: no job was made"
  st=$(job_state "$PA_URI" "$id")
  [ "${st%%|*}" = aborted ] || fail "$1: a bad document ended as: $st"
  case "$(cut -d'|' -f2 <<<"$st")" in ""|"Job aborted.") fail "$1: no reason given: $st" ;; esac
  echo "  $1: $st"
  : > "$out"
  ps=$(printer_idle "$PA_URI") || fail "$1: the printer is not idle afterwards: $ps"
done
id=$(submit "$PA_URI" chart.pwg image/pwg-raster) || fail "submitting after bad documents"
[ "$(job_state "$PA_URI" "$id" | cut -d'|' -f1)" = completed ] || fail "the job after the bad documents did not print"
expect_stream "after bad documents" ref-raster.prn
echo "ok: truncated raster and PNG and junk fail with a reason, the next job prints"

# Clients at once: the jobs print one after the other, nothing interleaves and
# no job prints twice (two checks for new jobs at the same moment once started
# one job on two threads). Three rounds of three clients.
cat ref-png.prn ref-png.prn ref-png.prn > ref-three.prn
for round in 1 2 3; do
  pids=
  for c in 1 2 3; do
    ipptool -t -d jobname=sample-chart.png -d noise=0 -d filetype=image/png -f "$chart" "$PA_URI" \
      "$src/tests/printer-app/print-job.test" > "c$c.out" 2>&1 &
    pids="$pids $!"
  done
  for p in $pids; do wait "$p" || fail "round $round: a client failed"; done
  wait_size "$out" "$(stat -c %s ref-three.prn)" || fail "round $round: $(stat -c %s "$out") bytes arrived"
  printer_idle "$PA_URI" > /dev/null || fail "round $round: the printer does not become idle"
  sleep 0.5
  cmp ref-three.prn "$out" || fail "round $round: the streams interleaved, differ or a job printed twice"
  : > "$out"
done
echo "ok: three clients at once print one job after the other, each once"

fi
if want devices; then
# Cancel: the job ends as canceled and the printer gets a whole stream (the
# page and the document are closed with what was printed).
"$build/tests/make_raster" long.pwg --pattern 4096x30000 --blocks --dpi 360 || fail "making a long raster"
printer_idle "$PA_URI" > /dev/null || fail "the printer does not become idle"
: > "$out"
before=$(last_job "$PA_URI")
ipptool -T 120 -t -d jobname=long -d noise=0 -d filetype=image/pwg-raster -f long.pwg "$PA_URI" \
  "$src/tests/printer-app/print-job.test" > long.out 2>&1 &
long=$!
for _ in $(seq 1 100); do [ "$(last_job "$PA_URI")" != "$before" ] && [ -s "$out" ] && break; sleep 0.1; done
id=$(last_job "$PA_URI")
ipptool -t -d job_id="$id" "$PA_URI" "$src/tests/printer-app/cancel-job.test" > cancel.out 2>&1 || fail "cancel-job: $(cat cancel.out)"
wait $long
st=$(job_state "$PA_URI" "$id")
[ "${st%%|*}" = canceled ] || fail "a cancelled job ended as: $st"
sleep 0.5
"$decode" --json "$out" > cancelled.json || fail "the stream of a cancelled job does not decode"
rows=$(sed -n 's/.*"rows":\([0-9]*\).*/\1/p' cancelled.json)
[ -n "$rows" ] && [ "$rows" -gt 0 ] && [ "$rows" -lt 30000 ] || fail "a cancelled job's stream holds $rows rows"
: > "$out"
echo "ok: a cancelled job ends as canceled with a whole, shorter stream ($rows rows)"

# A device that refuses connections: the job is aborted with a reason, the next one prints.
dead=$(free_port)
pa_add DEAD "socket://127.0.0.1:$dead"
dead_uri=$PA_URI
id=$(submit "$dead_uri" "$chart" image/png) || fail "submitting to the refusing device"
st=$(job_state "$dead_uri" "$id")
[ "${st%%|*}" = aborted ] || fail "refusing device: $st"
grep -q "cannot reach the printer" <<<"$st" || fail "refusing device: no reason: $st"
grep -q offline <<<"$(printer_state "$dead_uri")" || fail "refusing device: the printer does not say offline"
echo "  refusing device: $st"
# The device comes up: the next job prints there.
(exec python3 - "$dead" "$PA_WORK/late.prn" <<'PY'
import socket, sys
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1]))); s.listen(1)
open(sys.argv[2] + ".ready", "w").close()
c, _ = s.accept()
with open(sys.argv[2], "wb") as f:
    while True:
        d = c.recv(65536)
        if not d: break
        f.write(d)
PY
) > /dev/null 2>&1 &
PA_PIDS+=($!)
for _ in $(seq 1 100); do [ -f "$PA_WORK/late.prn.ready" ] && break; sleep 0.1; done
id=$(submit "$dead_uri" "$chart" image/png) || fail "submitting once the device is up"
[ "$(job_state "$dead_uri" "$id" | cut -d'|' -f1)" = completed ] || fail "the job after the refusal did not print"
wait_size "$PA_WORK/late.prn" "$(stat -c %s ref-png.prn)" || fail "the job after the refusal did not arrive"
echo "ok: a refusing device aborts the job with a reason; the next job prints"

# A device that dies mid-job: aborted with a reason; the next job prints.
(exec python3 - "$PA_WORK/dies.port" <<'PY'
import socket, sys
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(1)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
c, _ = s.accept()
c.recv(4096)
c.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
c.close()
PY
) > /dev/null 2>&1 &
PA_PIDS+=($!)
for _ in $(seq 1 50); do [ -s "$PA_WORK/dies.port" ] && break; sleep 0.1; done
pa_add DIES "socket://127.0.0.1:$(cat "$PA_WORK/dies.port")"
dies_uri=$PA_URI
"$build/tests/make_raster" big.pwg --pattern 2400x1800 --dpi 360 || fail "making a big raster"
id=$(submit "$dies_uri" big.pwg image/pwg-raster) || fail "submitting to the dying device"
st=$(job_state "$dies_uri" "$id")
[ "${st%%|*}" = aborted ] || fail "dying device: $st"
[ -n "$(cut -d'|' -f2 <<<"$st")" ] || fail "dying device: no reason: $st"
echo "  dying device: $st"
id=$(submit "ipp://127.0.0.1:$PA_PORT/ipp/print/CJ70" chart.pwg image/pwg-raster) || fail "submitting after the dying device"
[ "$(job_state "ipp://127.0.0.1:$PA_PORT/ipp/print/CJ70" "$id" | cut -d'|' -f1)" = completed ] || fail "the next job did not print"
expect_stream "after a dying device" ref-raster.prn
echo "ok: a device that dies mid-job aborts the job with a reason; the next job prints"
fi
pa_stop || fail "the printer application did not shut down cleanly"
