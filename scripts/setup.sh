#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the demo need.
# Idempotent: when everything is present it only checks and returns.
set -euo pipefail

packages=(
  cmake g++ make pkg-config ccache
  libcurl4-openssl-dev libpcre2-dev libtag1-dev libsqlite3-dev curl
  qt6-base-dev qt6-webengine-dev libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev
  fonts-noto-cjk xvfb xauth x11-utils xdotool imagemagick nginx-light nodejs
  clang libclang-rt-14-dev lld
  dpkg-dev desktop-file-utils appstream file stress-ng dbus-daemon time groff-base man-db systemd
  tinyproxy microsocks aria2 ffmpeg
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev libebur128-dev libchromaprint-dev libqm-dsp-dev
  sox loudgain aubio-tools bpm-tools
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
