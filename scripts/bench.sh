#!/usr/bin/env bash
# Runs every benchmark script in bench/ against the build folder. Benchmarks print figures and
# never fail.
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
for script in bench/*.sh; do
  # Helpers that a benchmark runs inside its own display end in -inner.sh.
  [[ "$script" == *-inner.sh ]] && continue
  [[ -x "$script" ]] && "$script" "$build"
done
exit 0
