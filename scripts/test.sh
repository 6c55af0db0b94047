#!/usr/bin/env bash
# Installs what the tests need, builds everything and runs every test: unit tests, the GUI
# tests under their own Xvfb and session bus, the packaging checks, sanitizer builds of the unit
# tests (address and undefined behaviour, then threads), and the benchmarks (which print figures
# and never fail).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh --tests
./scripts/build.sh
jobs=$(nproc)
ctest --test-dir build --output-on-failure -j "$jobs" --timeout 600 -L unit
# The GUI tests drive real windows with real timers (110 ms swaps, 10 s and 25 s page
# deadlines); two at a time keeps a loaded machine from starving them. A test that fails is run
# once more, so that one starved timer does not fail the whole run; a real fault fails twice.
# VANTOR_GUI_RETRY=0 runs each GUI test once, so that a test that passes only on its second run
# fails.
gui_retry=(--repeat until-pass:2)
[[ "${VANTOR_GUI_RETRY:-}" == 0 ]] && gui_retry=()
ctest --test-dir build --output-on-failure -j 2 --timeout 600 -L gui "${gui_retry[@]}"

# The install, the deb and rpm packages and the installed client (the deb installed for real
# with apt-get and removed again).
./tests/packaging/packaging_test.sh build

# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer (only they are
# built there).
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SANITIZE=ON -DVANTOR_BENCH=OFF >/dev/null
ninja -C build-asan unit_tests
ASAN_OPTIONS=detect_leaks=0 ctest --test-dir build-asan --output-on-failure -j "$jobs" -L unit --timeout 600

# The unit tests again under ThreadSanitizer: the supervisor, the runtime's reader threads and
# the state store's locks. Only the unit tests are built; VANTOR_SKIP_TSAN=1 skips it.
if [[ "${VANTOR_SKIP_TSAN:-}" != 1 ]]; then
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTOR_TSAN=ON -DVANTOR_BENCH=OFF >/dev/null
  ninja -C build-tsan unit_tests
  TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan.supp" ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L unit --timeout 600
fi

# The navigation policy, the URL parser and the sign-in request reading under libFuzzer for a
# short while.
./scripts/fuzz.sh

if [[ "${VANTOR_SKIP_BENCH:-}" != 1 && -x scripts/bench.sh ]]; then
  ./scripts/bench.sh || echo "benchmarks did not finish; they never fail the tests"
fi
