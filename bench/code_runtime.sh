#!/usr/bin/env bash
# Crash-to-restart time of the code runtime and code_start reply times. Prints; never fails.
build=${1:-build}
[[ -x $build/bench/code_runtime_bench ]] || { echo "code runtime benchmark not built"; exit 0; }
"$build/bench/code_runtime_bench" 2>/dev/null
exit 0
