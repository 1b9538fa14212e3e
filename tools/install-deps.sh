#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when one is missing:
# on a machine that has them all it changes nothing and needs no package network.
# It names what it installs; apt-get update runs first, so a fresh machine (CI) gets everything.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libevent-dev libssl-dev openssl
  libprotobuf-dev protobuf-compiler python3 python3-protobuf
  libspdlog-dev libfmt-dev libjsoncpp-dev libgoogle-glog-dev
  zlib1g-dev libzip-dev
  libcurl4-openssl-dev curl unzip zip
  libgtk-3-dev libx11-dev libwebkit2gtk-4.1-dev bubblewrap libpugixml-dev libcanberra-gtk3-dev
  libgtest-dev libgmock-dev libxtst-dev
  xvfb xauth xdotool openbox imagemagick trayer fonts-wqy-microhei dbus-x11 at-spi2-core
)
missing=()
for package in "${packages[@]}"; do
  status="$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null || true)"
  [ "$status" = installed ] || missing+=("$package")
done
if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi
echo "Installing ${#missing[@]} missing Debian package(s): ${missing[*]}"
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
