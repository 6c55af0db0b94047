#!/usr/bin/env bash
# A flood of allowed IPC calls in the real client: the UI thread's answers and the memory.
# Prints; never fails.
build=${1:-build}
here=$(cd "$(dirname "$0")" && pwd)
[[ -x $build/bench/ipc_flood_bench ]] || { echo "IPC flood benchmark not built"; exit 0; }
"$here/../tests/gui/run-gui-test.sh" "$(cd "$build" && pwd)/bench/ipc_flood_bench" 2>&1 |
  grep -E "^(Title read|3000 calls|the bound|20 documents|an ordinary)"
exit 0
