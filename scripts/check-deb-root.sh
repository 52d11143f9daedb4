#!/bin/sh
# By hand, as root with network access (about a minute): builds the Debian
# package from BUILD_DIR, makes a fresh Debian 12 root with debootstrap,
# installs the package there with apt (which brings its dependencies) and
# prints the sample chart with the sample profile from the installed paths.
#
#   sudo ./scripts/check-deb-root.sh [BUILD_DIR]     (DEBIAN_MIRROR overrides the mirror)
set -eu
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
command -v debootstrap >/dev/null || { echo "needs debootstrap (scripts/install-deps.sh)" >&2; exit 1; }
work=$(mktemp -d /tmp/kr-deb-root-XXXXXX)
root="$work/root"
cleanup() {
  umount "$root/proc" 2>/dev/null || true
  if mountpoint -q "$root/proc" 2>/dev/null; then
    echo "$root/proc is still mounted; leaving $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT

(cd "$build" && cpack -G DEB -B "$work/pkg") >"$work/cpack.log"
deb=$(ls "$work"/pkg/*.deb)
echo "package: $(basename "$deb")"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$work/debootstrap.log"
echo "fresh Debian 12 root: $root"
cp "$deb" "$root/tmp/"
cp /etc/resolv.conf "$root/etc/"
mount -t proc proc "$root/proc"
chroot "$root" sh -c "apt-get update -q && DEBIAN_FRONTEND=noninteractive apt-get install -y -q \
  --no-install-recommends /tmp/$(basename "$deb")" >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }
echo "installed with its dependencies"
chroot "$root" sh -eu -c '
  cd /tmp
  export HOME=/tmp
  kestrane --version
  orvane --version
  kestrane print /usr/share/roland-cj70/sample-chart.png -o /tmp/chart.prn \
    --profile /usr/share/roland-cj70/Profiles/FOGRA39.icc
  cj70-decode /tmp/chart.prn --png /tmp/chart.png | grep dots
  for t in kestrane cj70-decode orvane make-chart; do test -f /usr/share/man/man1/$t.1.gz; done
  if [ -x /usr/bin/kestrane-printer-app ]; then kestrane-printer-app --help >/dev/null; fi
'
echo "ok: the package installs on a fresh Debian 12 root and prints the chart there"
