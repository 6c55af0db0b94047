#!/usr/bin/env bash
# Times the staged-bundle choice over a generated bundle (about 2,000 files, 200 MiB) beside
# "openssl dgst -sha256" over the same files. Prints figures; never fails.
# Usage: bench/staged_bundles.sh [build folder] [benchmark options]
cd "$(dirname "$0")/.."
build="${1:-build}"
shift || true
if [[ ! -x "$build/bench/staged_bundles_bench" ]]; then
  echo "staged_bundles_bench is not built (ninja -C $build staged_bundles_bench)"
  exit 0
fi
"$build/bench/staged_bundles_bench" "$@" || echo "the staged-bundle benchmark did not finish"
exit 0
