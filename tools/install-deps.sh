#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config git ca-certificates \
  libevent-dev libssl-dev openssl \
  libprotobuf-dev protobuf-compiler python3 python3-protobuf \
  libspdlog-dev libfmt-dev libjsoncpp-dev libgoogle-glog-dev \
  zlib1g-dev libminizip-dev libzip-dev \
  libcurl4-openssl-dev curl unzip zip \
  libgtk-3-dev libwebkit2gtk-4.1-dev libpugixml-dev libcanberra-gtk3-dev \
  libgtest-dev libgmock-dev \
  xvfb xauth xdotool openbox imagemagick trayer fonts-wqy-microhei dbus-x11 at-spi2-core
