#!/bin/sh
# The Debian package as a user gets it: cpack builds it from the build folder;
# its control data and file list are checked; then it is unpacked into a
# scratch root, where the installed tools print the sample chart with the
# sample profile from the installed paths, and a small C host built with the
# installed header and pkg-config file loads the installed plug-in.
#
#   deb_test.sh BUILD_DIR VERSION LIBDIR SOURCE_DIR
set -eu
build=$1
version=$2
libdir=$3
source=$4
work=$(mktemp -d "${TMPDIR:-/tmp}/kr-deb-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Build the package.
(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$(ls "$work"/pkg/*.deb)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "roland-cj70_${version}_${arch}.deb" ] || fail "package file name $(basename "$deb")"

# Control data.
dpkg-deb --info "$deb" >"$work/info"
for field in "Package: roland-cj70" "Version: $version" "Architecture: $arch" "Section: graphics" "Maintainer: "; do
  grep -qF " $field" "$work/info" || { cat "$work/info"; fail "control field '$field'"; }
done
depends=$(dpkg-deb --field "$deb" Depends)
echo "$depends" | tr ',|' '\n\n' | sed 's/(.*//; s/ //g' | grep . >"$work/depends"
for dep in libc6 libstdc++6 libcups2 libqt6core6 libqt6gui6 libqt6widgets6 libpng16-16 libtiff6 libjpeg62-turbo \
           qt6-qpa-plugins fonts-liberation2; do
  grep -qxF "$dep" "$work/depends" || fail "Depends lacks $dep: $depends"
done
# Every dependency is a real Debian package (this machine has them all, it built the package).
while read -r dep; do
  dpkg-query -W "$dep" >/dev/null 2>&1 || fail "Depends names $dep, which is no installed package"
done <"$work/depends"

# File list: the product in the usual places, nothing of the build.
dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for f in /usr/$libdir/libRoland_CJ70.so /usr/include/roland_cj70.h \
         /usr/bin/kestrane /usr/bin/cj70-decode /usr/bin/orvane /usr/bin/make-chart \
         /usr/share/roland-cj70/sample-chart.png /usr/share/roland-cj70/Profiles/FOGRA39.icc \
         /usr/share/roland-cj70/Profiles/FOGRA39.LUT /usr/$libdir/pkgconfig/roland-cj70.pc \
         /usr/share/man/man1/kestrane.1.gz /usr/share/man/man1/cj70-decode.1.gz /usr/share/man/man1/orvane.1.gz \
         /usr/share/man/man1/make-chart.1.gz /usr/share/doc/roland-cj70/README.md \
         /usr/share/roland-cj70/Data/manual.html /usr/share/roland-cj70/Data/helpfile.ini; do
  grep -qx "$f" "$work/files" || { cat "$work/files"; fail "the package lacks $f"; }
done
# The screens of the forms, when the sources have them, and the data files.
for f in "$source"/docs/screens/*.png "$source"/data/*; do
  [ -e "$f" ] || continue
  case "$f" in
    */docs/screens/*) want=/usr/share/doc/roland-cj70/screens/$(basename "$f") ;;
    *) want=/usr/share/roland-cj70/$(basename "$f") ;;
  esac
  [ -d "$f" ] && want="$want/"
  grep -qxF "$want" "$work/files" || fail "the package lacks $want"
done
if grep -v '^/usr/' "$work/files" | grep -q .; then fail "files outside /usr: $(grep -v '^/usr/' "$work/files")"; fi
if grep -Eq '\.a$|/screengen$|_test$|/tests?/|/local/' "$work/files"; then
  fail "build-only files in the package: $(grep -E '\.a$|/screengen$|_test$|/tests?/|/local/' "$work/files")"
fi

# Unpack into a scratch root; nothing installed may point back into the build.
root="$work/root"
dpkg-deb -x "$deb" "$root"
if grep -rlF "$build" "$root/usr/share/roland-cj70" "$root/usr/$libdir/pkgconfig" >/dev/null 2>&1; then
  fail "installed files name the build folder: $(grep -rlF "$build" "$root/usr/share/roland-cj70" "$root/usr/$libdir/pkgconfig")"
fi

# Every installed program answers --help and has a man page; the man pages carry the exit codes.
for exe in "$root"/usr/bin/*; do
  t=$(basename "$exe")
  grep -qx "/usr/share/man/man1/$t.1.gz" "$work/files" || fail "no man page for /usr/bin/$t"
  KESTRANE_REGISTRY="$work/help-registry.ini" QT_QPA_PLATFORM=offscreen "$exe" --help >/dev/null 2>&1 ||
    fail "/usr/bin/$t --help failed"
done
for t in kestrane cj70-decode orvane make-chart; do
  page=$(gzip -dc "$root/usr/share/man/man1/$t.1.gz")
  echo "$page" | grep -q '^\.SH "*EXIT STATUS' || fail "$t.1 has no EXIT STATUS section"
  echo "$page" | grep -q '^\.B 130' || fail "$t.1 does not document exit code 130"
  echo "$page" | grep -q "^\.SH \"*OPTIONS" || fail "$t.1 has no OPTIONS from --help"
  if echo "$page" | grep -qF "$build"; then fail "$t.1 names the build folder"; fi
done

# The installed tools print the chart from the installed paths (no build folder,
# no KESTRANE_HOST_DIR): the plug-in is found beside bin/, the profile under share/.
export KESTRANE_REGISTRY="$work/registry.ini"
export TMPDIR="$work/tmp"
mkdir -p "$TMPDIR"
unset KESTRANE_HOST_DIR || true
share="$root/usr/share/roland-cj70"
"$root/usr/bin/orvane" --version | grep -qx "orvane $version" || fail "orvane --version"
"$root/usr/bin/kestrane" query >"$work/query" 2>&1 || { cat "$work/query"; fail "installed kestrane query"; }
grep -q "Roland_CJ70" "$work/query" || fail "kestrane query: $(cat "$work/query")"
# The profile folder is the installed one (the host folder is share/roland-cj70/).
"$root/usr/bin/kestrane" profiles >"$work/profiles" 2>&1 || { cat "$work/profiles"; fail "installed kestrane profiles"; }
grep -qF "$share/Profiles" "$work/profiles" && grep -q "FOGRA39.icc" "$work/profiles" ||
  fail "kestrane profiles does not list the installed profile folder: $(cat "$work/profiles")"
"$root/usr/bin/kestrane" print "$share/sample-chart.png" -o "$work/chart.prn" --profile "$share/Profiles/FOGRA39.icc" \
  >"$work/print.log" 2>&1 || { cat "$work/print.log"; fail "installed kestrane print of the chart"; }
if grep -qi "no profile\|warning" "$work/print.log"; then fail "the print warned: $(cat "$work/print.log")"; fi
"$root/usr/bin/cj70-decode" "$work/chart.prn" --json >"$work/decoded.json" || fail "installed cj70-decode"
grep -q '"planes":4' "$work/decoded.json" || fail "decoded: $(cat "$work/decoded.json")"
dots=$(sed -n 's/.*"dots":\[\([0-9,]*\)\].*/\1/p' "$work/decoded.json")
for d in $(echo "$dots" | tr ',' ' '); do
  [ "$d" -gt 10000 ] || fail "an ink plane of the chart is (nearly) blank: dots $dots"
done

# The installed profile compiler and chart generator work too.
if [ -f /usr/share/color/icc/FOGRA39L.ti3 ]; then
  "$root/usr/bin/orvane" import-cgats /usr/share/color/icc/FOGRA39L.ti3 --out "$work/own.icc" >/dev/null ||
    fail "installed orvane import-cgats"
  "$root/usr/bin/orvane" --quiet --threads 2 "$work/own.icc" || fail "installed orvane compiling a profile"
  [ -s "$work/own.LUT" ] || fail "installed orvane wrote no lookup table"
fi
"$root/usr/bin/make-chart" "$work/chart.png" 2>/dev/null || fail "installed make-chart"
cmp -s "$work/chart.png" "$share/sample-chart.png" || echo "note: make-chart's chart differs from the bundled one (fonts)"

# A host built against the installed header and pkg-config file loads the installed plug-in.
cat >"$work/host.c" <<'C'
#include <dlfcn.h>
#include <stdio.h>
#include <roland_cj70.h>
int main(int argc, char** argv) {
  void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!plugin) { fprintf(stderr, "%s\n", dlerror()); return 1; }
  __typeof__(&Query_Printer) query = (__typeof__(&Query_Printer))dlsym(plugin, "Query_Printer");
  KRPrinterInfo info;
  if (!query) return 1;
  query(&info);
  printf("%.*s\n", info.DriverName[0], (const char*)info.DriverName + 1);
  fflush(stdout);
  return argc == 2 ? 0 : 1; /* no dlclose, as many hosts (ctypes) do: unloading at exit must hold */
}
C
export PKG_CONFIG_PATH="$root/usr/$libdir/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$root"
pkg-config --modversion roland-cj70 | grep -qx "$version" || fail "pkg-config --modversion"
plugin=$(pkg-config --variable=plugin roland-cj70)
case "$plugin" in "$root"/*) ;; *) plugin="$root$plugin" ;; esac
# shellcheck disable=SC2046
cc -std=c11 -Wall -Werror $(pkg-config --cflags roland-cj70) -o "$work/host" "$work/host.c" $(pkg-config --libs roland-cj70) ||
  fail "compiling a host with the installed header"
out=$("$work/host" "$plugin") || fail "the host failed (or crashed at exit) with the installed plug-in at $plugin"
[ "$out" = "Roland_CJ70" ] || fail "the host could not query the installed plug-in at $plugin: $out"
# `cmake --install` to another prefix: the same layout, the pkg-config file names that prefix.
opt="$work/opt/cj70"
cmake --install "$build" --prefix "$opt" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
grep -qx "prefix=$opt" "$opt/$libdir/pkgconfig/roland-cj70.pc" || fail "roland-cj70.pc: $(head -1 "$opt/$libdir/pkgconfig/roland-cj70.pc")"
"$opt/bin/kestrane" query >"$work/query2" 2>&1 || { cat "$work/query2"; fail "kestrane query from $opt"; }
[ -f "$opt/share/roland-cj70/Profiles/FOGRA39.icc" ] || fail "cmake --install left out the sample profile"
echo "ok: $(basename "$deb") ($(wc -l <"$work/files") entries) installs and prints from a scratch root"
