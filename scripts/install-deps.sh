#!/usr/bin/env bash
# Installs every Debian package that building, running and testing the client needs.
# Run as root on Debian 12. Safe to run again: apt-get skips what is already there.
set -euo pipefail

build_packages=(
  build-essential cmake ninja-build pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libglib2.0-dev
  libayatana-appindicator3-dev libx11-dev libxcb1-dev libxi-dev
  libssl-dev nlohmann-json3-dev libbrotli-dev brotli
  librsvg2-dev
)
runtime_packages=(
  libayatana-appindicator3-1 libx11-6 libxi6 librsvg2-common glib-networking
)
# Making and checking the deb and rpm packages.
packaging_packages=(
  dpkg-dev rpm file fakeroot lintian desktop-file-utils appstream
)
test_packages=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth x11-utils dbus dbus-x11 xdotool openbox weston python3-dbusmock python3-gi
  minisign imagemagick clang libclang-rt-14-dev nodejs curl chromium openssl iproute2 util-linux
)

#   install-deps.sh             building and running
#   install-deps.sh --packages  and making the packages
#   install-deps.sh --tests     and every test, the packages' included
want=("${runtime_packages[@]}" "${build_packages[@]}")
case "${1:-}" in
  --tests) want+=("${packaging_packages[@]}" "${test_packages[@]}") ;;
  --packages) want+=("${packaging_packages[@]}") ;;
esac

missing=()
for p in "${want[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
