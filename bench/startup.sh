#!/usr/bin/env bash
# Start-up time and memory of the client beside WebKitGTK's MiniBrowser and, where installed,
# Chromium's app window showing the same page, in the same display and session, as medians of
# several interleaved runs: once with the chat view on its start page, once with the test chat
# site shown. Every clock stops at the same event in the test chat site's log; the times to
# the start page's probe and to the site's document request are printed too. Prints; never
# fails.
#   bench/startup.sh BUILD_DIR [RUNS]
# With VANTOR_BENCH_BASELINE set to another build folder, that build's client runs in every
# round too, as "baseline", for a change's before and after. Every run is a first start (empty
# configuration, data and cache folders); with VANTOR_BENCH_KEEP_RULES=1 the client's compiled
# content rules stay in the cache folder from run to run, as at every later start.
#
# Where the machine allows it (root, unshare, openssl), the test chat site is served over
# HTTPS at https://halvex.ai as the real one is: in a network and mount namespace of the
# benchmark's own, where halvex.ai is 127.0.0.1 and a certificate authority made for the run
# is trusted, and nowhere else. Otherwise (or with VANTOR_BENCH_TLS=0) the site is plain http
# on 127.0.0.1.
set -uo pipefail
build=${1:-build}
runs=${2:-3}
here=$(cd "$(dirname "$0")" && pwd)
client=$(cd "$build" && pwd)/bench/startup_bench
baseline=
if [[ -n ${VANTOR_BENCH_BASELINE:-} ]]; then baseline=$(cd "$VANTOR_BENCH_BASELINE" && pwd)/bench/startup_bench; fi
minibrowser=/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser
[[ -x $client ]] || { echo "startup benchmark not built"; exit 0; }
[[ -z $baseline || -x $baseline ]] || { echo "no startup benchmark in $VANTOR_BENCH_BASELINE"; exit 0; }
run_gui=$here/../tests/gui/run-gui-test.sh
inner=$here/startup-inner.sh
export client baseline minibrowser runs

# A certificate authority and a certificate for halvex.ai signed by it, the system's trusted
# certificates with that authority added, and a hosts file with halvex.ai on 127.0.0.1.
make_tls() {
  local dir=$1 ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout "$dir/ca.key" -out "$dir/ca.crt" -days 2 -subj "/CN=startup benchmark" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" &&
  openssl req "${ec[@]}" -keyout "$dir/site.key" -out "$dir/site.csr" -subj "/CN=halvex.ai" &&
  printf 'subjectAltName=DNS:halvex.ai,DNS:www.halvex.ai\nextendedKeyUsage=serverAuth\n' > "$dir/site.ext" &&
  openssl x509 -req -in "$dir/site.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/site.ext" -out "$dir/site.crt" &&
  cat /etc/ssl/certs/ca-certificates.crt "$dir/ca.crt" > "$dir/ca-certificates.crt" &&
  printf '127.0.0.1 localhost halvex.ai www.halvex.ai\n::1 localhost\n' > "$dir/hosts" &&
  # Chromium keeps its own list of trusted authorities; it is told this certificate's key.
  openssl x509 -in "$dir/site.crt" -pubkey -noout | openssl pkey -pubin -outform der |
    openssl dgst -sha256 -binary | base64 > "$dir/site.spki"
} >/dev/null 2>&1

tls=$(mktemp -d /tmp/vantor-bench-tls-XXXXXX)
trap 'rm -rf "$tls"' EXIT
if [[ ${VANTOR_BENCH_TLS:-1} != 0 && $(id -u) == 0 && -r /etc/ssl/certs/ca-certificates.crt ]] &&
   command -v unshare ip openssl >/dev/null && make_tls "$tls" &&
   unshare --net --mount true 2>/dev/null; then
  export VANTOR_BENCH_TLS_DIR=$tls
  # The engine resolves names for the address families that the machine has on a link other
  # than loopback (AI_ADDRCONFIG), so the private network gets a link of its own.
  unshare --net --mount -- bash -c '
    ip link set lo up &&
    ip link add bench0 type veth peer name bench1 && ip addr add 10.254.0.1/24 dev bench0 &&
    ip link set bench0 up && ip link set bench1 up &&
    mount --bind "$VANTOR_BENCH_TLS_DIR/hosts" /etc/hosts &&
    mount --bind "$VANTOR_BENCH_TLS_DIR/ca-certificates.crt" /etc/ssl/certs/ca-certificates.crt &&
    exec "$0" "$1"' "$run_gui" "$inner" 2>&1 | grep -v -E "dbus-daemon|SpiRegistry"
else
  echo "the test chat site is plain http on 127.0.0.1 (no private network for https://halvex.ai here)"
  "$run_gui" "$inner" 2>&1 | grep -v -E "dbus-daemon|SpiRegistry"
fi
exit 0
