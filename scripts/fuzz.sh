#!/usr/bin/env bash
# Builds the navigation policy's fuzz target with clang's libFuzzer and AddressSanitizer and
# runs it for a while (FUZZ_SECONDS, 20 by default). A crash fails the run and leaves the
# input that caused it in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-fuzz
mkdir -p "$out/corpus"
cp -n tests/fuzz/corpus/* "$out/corpus/" 2>/dev/null || true
clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
  $(pkg-config --cflags glib-2.0) $(pkg-config --cflags nlohmann_json 2>/dev/null || true) \
  tests/fuzz/navigation_fuzz.cpp src/main/navigation_policy.cpp src/platform/url.cpp \
  $(pkg-config --libs glib-2.0) -o "$out/navigation_fuzz"
"$out/navigation_fuzz" -max_total_time="${FUZZ_SECONDS:-20}" -artifact_prefix="$out/" "$out/corpus"
