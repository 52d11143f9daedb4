#!/bin/sh
# Installs what the build, the tests and the main job need (Debian 12, as root).
# One package per line, grouped by what needs it.
set -eu
PACKAGES="
build-essential
cmake
pkg-config
git
python3
libcups2-dev
cups
cups-client
cups-ipp-utils
cups-filters
qt6-base-dev
libxcb1-dev
libcli11-dev
libpng-dev
libtiff-dev
libjpeg62-turbo-dev
zlib1g-dev
liblcms2-dev
libpappl-dev
googletest
libgtest-dev
libbenchmark-dev
clang
libclang-rt-14-dev
fonts-liberation2
icc-profiles-free
argyll
help2man
xdg-utils
curl
xvfb
xauth
dbus
at-spi2-core
python3-pyatspi
debootstrap
"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y $missing
fi
