#!/usr/bin/env bash
# Installs what the client needs, builds it and starts it on the current desktop.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh
exec ./build/src/main/vantor-desktop
