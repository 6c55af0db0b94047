#!/usr/bin/env bash
# The measuring half of bench/startup.sh; runs inside the benchmark's display and session.
# Two scenarios, each against MiniBrowser showing the same page in the same run:
#   local:  the chat site does not answer, so the chat view stays on its start page;
#           MiniBrowser shows one local file.
#   chat:   the test chat site over loopback; the chat view forwards to it and MiniBrowser
#           shows the same page.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
page=$VANTOR_TEST_TMP/page.html
printf '<!doctype html><html><head><title>bench-page</title></head><body style="background:#09090b">one local page</body></html>' > "$page"
# A copy of the client away from the build folder finds no "code-runtime" beside it, so the
# figures are those of the window and its web views, as MiniBrowser's are.
cp "$client" "$VANTOR_TEST_TMP/startup_bench"
client=$VANTOR_TEST_TMP/startup_bench

# The test chat site; it ends when its standard input, a pipe that this script holds open,
# closes with this script.
mkfifo "$VANTOR_TEST_TMP/chat-in"
node "$here/../tests/fixtures/chat-site/server.js" < "$VANTOR_TEST_TMP/chat-in" > "$VANTOR_TEST_TMP/chat-port" &
exec 3> "$VANTOR_TEST_TMP/chat-in"
for _ in $(seq 100); do [[ -s $VANTOR_TEST_TMP/chat-port ]] && break; sleep 0.05; done
chat_site=http://127.0.0.1:$(head -1 "$VANTOR_TEST_TMP/chat-port")

# PSS in kB of a process and all its descendants.
tree_pss() {
  local total=0 v c
  v=$(awk '/^Pss:/ {print $2}' /proc/$1/smaps_rollup 2>/dev/null)
  total=${v:-0}
  for c in $(pgrep -P "$1"); do total=$((total + $(tree_pss "$c"))); done
  echo $total
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# measure NAME CLIENT_ENV MINIBROWSER_URL MINIBROWSER_TITLE
measure() {
  local name=$1 env=$2 url=$3 title=$4
  local ours_ms=() ours_pss=() ours_procs=() mb_ms=() mb_pss=() out t0 t1 pid
  for i in $(seq "$runs"); do
    rm -rf "$XDG_CONFIG_HOME"/* "$XDG_DATA_HOME"/* "$XDG_CACHE_HOME"/*
    out=$(env $env VANTOR_BENCH_T0=$(date +%s%N) "$client" 2>/dev/null | grep startup_ms)
    ours_ms+=("$(echo "$out" | awk '{print $2}')")
    ours_pss+=("$(echo "$out" | awk '{print $4}')")
    ours_procs+=("$(echo "$out" | awk '{print $6}')")

    t0=$(date +%s%N)
    "$minibrowser" "$url" >/dev/null 2>&1 &
    pid=$!
    xdotool search --sync --name "$title" >/dev/null 2>&1
    t1=$(date +%s%N)
    sleep 3
    mb_pss+=("$(tree_pss $pid)")
    kill $pid; wait $pid 2>/dev/null
    mb_ms+=("$(( (t1 - t0) / 1000000 ))")
  done
  local om op on mm mp
  om=$(median "${ours_ms[@]}"); op=$(median "${ours_pss[@]}"); on=$(median "${ours_procs[@]}")
  mm=$(median "${mb_ms[@]}"); mp=$(median "${mb_pss[@]}")
  echo "startup, $name (exec to page loaded), median of $runs: client ${om} ms, MiniBrowser ${mm} ms"
  echo "total PSS at rest, $name, median of $runs: client $((op / 1024)) MiB in $on web processes, MiniBrowser $((mp / 1024)) MiB"
}

measure "start page (chat site unreachable)" "VANTOR_TEST_CHAT_URL=http://127.0.0.1:9" "file://$page" bench-page
measure "chat site shown" "VANTOR_TEST_CHAT_URL=$chat_site VANTOR_BENCH_CHAT_SITE=1" "$chat_site/" '^Chat'
