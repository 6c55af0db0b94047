#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer and AddressSanitizer and runs each for a
# while: the navigation policy's pure functions and the URL parser (which must also read its
# own serialisations back alike) for FUZZ_SECONDS (20 by default), the sign-in listener's
# request reading and query decoding for SIGN_IN_FUZZ_SECONDS (15 by default). A crash fails
# the run and leaves the input that caused it in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build-fuzz
mkdir -p "$out/corpus" "$out/url-corpus" "$out/sign_in_corpus"
cp -n tests/fuzz/corpus/* "$out/corpus/" 2>/dev/null || true
cp -n tests/fuzz/url-corpus/* "$out/url-corpus/" 2>/dev/null || true
cp -n tests/fuzz/sign_in_corpus/* "$out/sign_in_corpus/" 2>/dev/null || true
build() {
  clang++ -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -Isrc \
    $(pkg-config --cflags glib-2.0) $(pkg-config --cflags nlohmann_json 2>/dev/null || true) \
    "$@" $(pkg-config --libs glib-2.0)
}
build tests/fuzz/navigation_fuzz.cpp src/main/navigation_policy.cpp src/platform/net/url.cpp -o "$out/navigation_fuzz"
build tests/fuzz/url_fuzz.cpp src/platform/net/url.cpp -o "$out/url_fuzz"
build tests/fuzz/sign_in_fuzz.cpp src/loopback/sign_in_request.cpp src/platform/core/text.cpp -o "$out/sign_in_fuzz"
"$out/navigation_fuzz" -max_total_time="${FUZZ_SECONDS:-20}" -artifact_prefix="$out/" "$out/corpus"
"$out/url_fuzz" -max_total_time="${FUZZ_SECONDS:-20}" -artifact_prefix="$out/url-" "$out/url-corpus"
"$out/sign_in_fuzz" -max_total_time="${SIGN_IN_FUZZ_SECONDS:-15}" -artifact_prefix="$out/sign-in-" \
  "$out/sign_in_corpus"
