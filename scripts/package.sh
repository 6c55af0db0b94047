#!/usr/bin/env bash
# Builds the deb and the rpm package of the client into build/packages/ (CPack, from the same
# install as `cmake --install`). A code runtime to ship beside the client is given as
# VANTOR_CODE_RUNTIME_DIR (a folder with "node", "main.js" and "VERSION"); without it the
# packages carry none.
#   scripts/package.sh [build-folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${1:-${BUILD_DIR:-build}}
./scripts/install-deps.sh --packages
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo} \
  -DVANTOR_CODE_RUNTIME_DIR="${VANTOR_CODE_RUNTIME_DIR:-}" >/dev/null
ninja -C "$build_dir" vantor-desktop vantor_theme_icons vantor_package_docs
rm -rf "$build_dir/packages"
(cd "$build_dir" && cpack -G "DEB;RPM" >/dev/null)
ls "$build_dir"/packages/*.deb "$build_dir"/packages/*.rpm
