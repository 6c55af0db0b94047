#!/usr/bin/env bash
# The IPC bridge's round trip beside WebKit's raw script-message round trip. Prints; never fails.
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
[[ -x $build/bench/ipc_roundtrip_bench ]] || { echo "IPC benchmark not built"; exit 0; }
"$here/../tests/gui/run-gui-test.sh" "$(cd "$build" && pwd)/bench/ipc_roundtrip_bench" 2>&1 | grep -v -E "dbus-daemon|SpiRegistry"
exit 0
