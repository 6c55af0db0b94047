#!/usr/bin/env bash
# Start-up time and memory of the client beside WebKitGTK's MiniBrowser showing one local
# page, in the same display and session, as medians of several runs. Prints; never fails.
#   bench/startup.sh BUILD_DIR [RUNS]
set -uo pipefail
build=${1:-build}
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
client=$(cd "$build" && pwd)/bench/startup_bench
minibrowser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
[[ -x $client ]] || { echo "startup benchmark not built"; exit 0; }

export client minibrowser runs
"$here/../tests/gui/run-gui-test.sh" "$here/startup-inner.sh"
