#!/bin/sh
# kestrane calibrate end to end: the operations answered by options, their
# sheets decoded, Part 1 then Part 2 through the files, and the refusals.
set -eu
bin="$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/host" "$work/tmp" "$work/cache"
export KESTRANE_REGISTRY="$work/reg.ini" KESTRANE_HOST_DIR="$work/host" TMPDIR="$work/tmp" QT_QPA_PLATFORM=offscreen
k="$bin/kestrane"
# Under the sanitizer build: fontconfig's process-long caches are not ours (last wins).
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$(cd "$(dirname "$0")" && pwd)/lsan.supp"
fail() { echo "FAIL: $*" >&2; exit 1; }

"$k" calibrate --help | grep -q "custom-profile-2" || fail "--help lists the operations"
"$k" calibrate --help | grep -q "calc-ink-mixture" || fail "--help lists calc-ink-mixture"

# Each sheet kind goes to a file that decodes.
for op in test-page linear-curve-test single-ramp "color-patches --gamma 0.45 --ink c" "primary-cmyk --entry 3"; do
  # shellcheck disable=SC2086
  "$k" calibrate $op -o "$work/out.prn" >/dev/null 2>&1 || fail "$op"
  "$bin/cj70-decode" "$work/out.prn" | grep -q "planes: 4" || fail "$op did not decode"
done

# Part 1: the data file; Part 2: the .BIN from it.
"$k" calibrate custom-profile-1 --request "business=Zoë Prints" --request email=z@example.org \
  --save-sheet "$work/p1.INK" -o "$work/p1.prn" > "$work/p1.txt" 2>&1 || fail "custom-profile-1: $(cat "$work/p1.txt")"
tmp=$(sed -n 's/^wrote \(.*\.tmp\)$/\1/p' "$work/p1.txt")
[ -n "$tmp" ] && [ "$(wc -c < "$tmp")" -eq 3101 ] || fail "the data file is 3101 bytes"
[ -s "$work/p1.INK" ] || fail "--save-sheet wrote the sheet"
"$k" calibrate print-saved-patches --ink-file "$work/p1.INK" -o "$work/saved.prn" >/dev/null 2>&1 || fail "print-saved-patches"
printf '[Search Info]\nProfile_Catagory=TRC\n[Lookup Tables]\nTempData=%s\n' "$(basename "$tmp")" > "$work/result.ini"
"$k" calibrate custom-profile-2 --result "$work/result.ini" --bin "$work/p.BIN" -o "$work/p2.prn" >/dev/null 2>&1 \
  || fail "custom-profile-2"
[ "$(head -c 3101 "$work/p.BIN" | cmp - "$tmp" && echo same)" = same ] || fail ".BIN starts with the data file"
tail -c +3102 "$work/p.BIN" | grep -q "Profile_Catagory=TRC" || fail ".BIN ends with the result file"

# A result file naming a file outside CacheDir is refused and writes nothing.
printf '[Search Info]\nProfile_Catagory=TRC\n[Lookup Tables]\nTempData=../%s\n' "$(basename "$tmp")" > "$work/evil.ini"
if "$k" calibrate custom-profile-2 --result "$work/evil.ini" --bin "$work/evil.BIN" -o "$work/e.prn" 2>"$work/e.txt"; then
  fail "a TempData path was accepted"
fi
grep -q "plain file name" "$work/e.txt" || fail "the refusal says why"
[ ! -e "$work/evil.BIN" ] || fail "nothing written on refusal"

# Print Profile writes the measuring chart.
"$k" calibrate print-profile --request business=B --request email=e@x --ti2 "$work/p.ti2" -o "$work/pp.prn" \
  >/dev/null 2>&1 || fail "print-profile"
head -1 "$work/p.ti2" | grep -q CTI2 || fail "the .ti2 chart"
grep -q "DESCRIPTOR \"Profile ()  ROLAND_CJ70 UCR: " "$work/p.ti2" || fail "the chart names the sheet"

# Bad input: a clear message and exit 1; bad usage exit 2.
set +e
"$k" calibrate color-patches --gamma 11 -o "$work/g.prn" 2>"$work/g.txt"; rc=$?
set -e
[ $rc -eq 1 ] && grep -q "up to 10" "$work/g.txt" || fail "gamma 11 refused ($rc)"
set +e
"$k" calibrate no-such-thing 2>/dev/null; rc1=$?
"$k" calibrate print-profile 2>/dev/null; rc2=$?
"$k" calibrate print-swatches 2>/dev/null; rc3=$?
set -e
[ $rc1 -eq 2 ] && [ $rc2 -eq 2 ] && [ $rc3 -eq 2 ] || fail "usage errors exit 2 ($rc1 $rc2 $rc3)"
"$k" calibrate calc-ink-mixture --ink-code "255 0 0 1 0" | grep -q "K: 255" || fail "calc-ink-mixture"
echo ok
