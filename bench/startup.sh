#!/usr/bin/env bash
# Start-up time and memory of the client beside WebKitGTK's MiniBrowser and, where installed,
# Chromium's app window showing the same page, in the same display and session, as medians of
# several runs: once with the chat view on its start page, once with the test chat site shown.
# Every clock stops at the same event in the test chat site's log. Prints; never fails.
#   bench/startup.sh BUILD_DIR [RUNS]
set -uo pipefail
build=${1:-build}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
client=$(cd "$build" && pwd)/bench/startup_bench
minibrowser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
[[ -x $client ]] || { echo "startup benchmark not built"; exit 0; }

export client minibrowser runs
"$here/../tests/gui/run-gui-test.sh" "$here/startup-inner.sh" 2>&1 | grep -v -E "dbus-daemon|SpiRegistry"
exit 0
