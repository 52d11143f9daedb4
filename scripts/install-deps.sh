#!/bin/sh
# Installs what the build, the tests and the main job need (Debian 12, as root).
set -eu
PACKAGES="build-essential cmake pkg-config git python3 \
  libcups2-dev cups cups-client \
  qt6-base-dev \
  libcli11-dev libpng-dev libtiff-dev libjpeg62-turbo-dev \
  googletest libgtest-dev libbenchmark-dev \
  fonts-liberation2 icc-profiles-free"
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
