#!/usr/bin/env bash
# The measuring half of bench/startup.sh; runs inside the benchmark's display and session.
# Each program is timed from its exec to one event in the test chat site's own request log,
# the same for all of them, and its memory is the PSS of all its processes 3 s later:
#   start page: the site hangs; the clock stops at the page's script's first request to the
#               site (the client's start page probing it; a local file's fetch in the others).
#   chat site:  the site answers; the clock stops at the request for the site page's own
#               script, which comes once its document has arrived and is being parsed.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# A copy of the client away from the build folder finds no "code-runtime" beside it, so the
# figures are those of the window and its web views, as the other programs' are.
cp "$client" "$VANTOR_TEST_TMP/startup_bench"
client=$VANTOR_TEST_TMP/startup_bench
chromium=$(command -v chromium || true)

# The test chat site; it ends when its standard input, a pipe that this script holds open,
# closes with this script.
mkfifo "$VANTOR_TEST_TMP/chat-in"
node "$here/../tests/fixtures/chat-site/server.js" < "$VANTOR_TEST_TMP/chat-in" > "$VANTOR_TEST_TMP/chat-port" &
exec 3> "$VANTOR_TEST_TMP/chat-in"
for _ in $(seq 100); do [[ -s $VANTOR_TEST_TMP/chat-port ]] && break; sleep 0.05; done
site=http://127.0.0.1:$(head -1 "$VANTOR_TEST_TMP/chat-port")
control() { curl -s --max-time 5 "$site/__control?$1"; }

page=$VANTOR_TEST_TMP/page.html
printf '<!doctype html><html><head><title>bench-page</title></head><body style="background:#09090b">one local page<script>fetch(%s, {mode: "no-cors", cache: "no-store"}).catch(function () {});</script></body></html>' \
  "'$site/bench'" > "$page"

# The time in ms since the epoch of the first logged request for PATH, or nothing yet.
first_request() {
  control "" | node -e '
    let s = ""; process.stdin.on("data", (d) => s += d).on("end", () => {
      try { const j = JSON.parse(s), i = j.requests.indexOf(process.argv[1]);
            if (i >= 0) console.log(Math.round(j.times[i])); } catch (e) {} });' "$1"
}
wait_request() {
  local at
  for _ in $(seq 400); do at=$(first_request "$1"); [[ -n $at ]] && { echo "$at"; return; }; sleep 0.05; done
}

# PSS and private dirty memory in kB of a process and all its descendants: "pss private". PSS
# shares each library's pages among all programs that map them, so other WebKit programs
# running on the machine lower it; private dirty memory does not depend on them.
tree_mem() {
  local pss uss c p u
  read -r pss uss < <(awk '/^Pss:/ {p += $2} /^Private_Dirty:/ {u += $2} END {print p + 0, u + 0}' /proc/$1/smaps_rollup 2>/dev/null)
  pss=${pss:-0}; uss=${uss:-0}
  for c in $(pgrep -P "$1"); do read -r p u <<< "$(tree_mem "$c")"; pss=$((pss + p)); uss=$((uss + u)); done
  echo "$pss $uss"
}
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else printf "n/a" }'; }

fresh() { rm -rf "$XDG_CONFIG_HOME"/* "$XDG_DATA_HOME"/* "$XDG_CACHE_HOME"/* "$VANTOR_TEST_TMP/chromium"; }

# run_client MODE EVENT_PATH CLIENT_ENV...: one run; prints "ms pss_kb uss_kb web_processes".
run_client() {
  local mode=$1 event=$2 t0 out at
  shift 2
  fresh; control "mode=$mode&reset=1" >/dev/null
  t0=$(date +%s%N)
  out=$(env "$@" VANTOR_TEST_CHAT_URL="$site/bench" VANTOR_BENCH_T0="$t0" "$client" 2>/dev/null | grep startup_ms)
  at=$(first_request "$event")
  [[ -n $at && -n $out ]] || { echo "0 0 0 0"; return; }
  echo "$((at - t0 / 1000000)) $(echo "$out" | awk '{print $4, $8, $6}')"
}

# run_other MODE EVENT_PATH COMMAND...: one run of another browser; prints "ms pss_kb uss_kb".
run_other() {
  local mode=$1 event=$2 t0 at pid mem
  shift 2
  fresh; control "mode=$mode&reset=1" >/dev/null
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  at=$(wait_request "$event")
  sleep 3
  mem=$(tree_mem $pid)
  kill $pid 2>/dev/null; wait $pid 2>/dev/null
  # Chromium's helpers may outlive the browser process for a moment.
  sleep 0.5
  [[ -n $at ]] || { echo "0 0 0"; return; }
  echo "$((at - t0 / 1000000)) $mem"
}

chromium_cmd() {
  echo "$chromium" --no-sandbox --no-first-run --disable-background-networking --disable-component-update \
    --disable-sync --disable-quic --user-data-dir="$VANTOR_TEST_TMP/chromium" --app="$1"
}

# scenario NAME MODE EVENT_PATH CLIENT_ENV OTHER_URL TIME_GOAL_MB TIME_GOAL_CR PSS_GOAL_MB PSS_GOAL_CR
scenario() {
  local name=$1 mode=$2 event=$3 env=$4 url=$5
  local goals=("${@:6}")
  local c_ms=() c_pss=() c_uss=() c_np=() m_ms=() m_pss=() m_uss=() r_ms=() r_pss=() r_uss=() a b u np
  for _ in $(seq "$runs"); do
    read -r a b u np <<< "$(run_client "$mode" "$event" $env)"
    c_ms+=("$a"); c_pss+=("$b"); c_uss+=("$u"); c_np+=("$np")
    read -r a b u <<< "$(run_other "$mode" "$event" "$minibrowser" "$url")"
    m_ms+=("$a"); m_pss+=("$b"); m_uss+=("$u")
    if [[ -n $chromium ]]; then
      read -r a b u <<< "$(run_other "$mode" "$event" $(chromium_cmd "$url"))"
      r_ms+=("$a"); r_pss+=("$b"); r_uss+=("$u")
    fi
  done
  local cm cp cn mm mp rm rp
  cm=$(median "${c_ms[@]}"); cp=$(median "${c_pss[@]}"); cn=$(median "${c_np[@]}")
  mm=$(median "${m_ms[@]}"); mp=$(median "${m_pss[@]}")
  local t_line="client $cm ms, MiniBrowser $mm ms" p_line="client $((cp / 1024)) MiB in $cn web processes, MiniBrowser $((mp / 1024)) MiB"
  local runs_line="client ${c_ms[*]}; MiniBrowser ${m_ms[*]}"
  local u_line="client $(($(median "${c_uss[@]}") / 1024)) MiB, MiniBrowser $(($(median "${m_uss[@]}") / 1024)) MiB"
  local t_ratio="client/MiniBrowser $(ratio "$cm" "$mm") (goal at most ${goals[0]})"
  local p_ratio="client/MiniBrowser $(ratio "$cp" "$mp") (goal at most ${goals[2]})"
  if [[ -n $chromium ]]; then
    rm=$(median "${r_ms[@]}"); rp=$(median "${r_pss[@]}")
    t_line+=", Chromium --app $rm ms"; p_line+=", Chromium --app $((rp / 1024)) MiB"; runs_line+="; Chromium ${r_ms[*]}"
    u_line+=", Chromium --app $(($(median "${r_uss[@]}") / 1024)) MiB"
    [[ ${goals[1]} != - ]] && t_ratio+=", client/Chromium $(ratio "$cm" "$rm") (goal at most ${goals[1]})"
    [[ ${goals[3]} != - ]] && p_ratio+=", client/Chromium $(ratio "$cp" "$rp") (goal at most ${goals[3]})"
  fi
  echo "startup, $name (exec to $event reaching the site), median of $runs: $t_line"
  echo "  each run: $runs_line"
  echo "total PSS at rest, $name, median of $runs: $p_line"
  echo "  private dirty memory at rest, median: $u_line"
  echo "  time: $t_ratio"
  echo "  PSS:  $p_ratio"
}

[[ -n $chromium ]] || echo "Chromium is not installed: the client is measured beside MiniBrowser only"
scenario "start page (chat site hangs)" hang /bench "" "file://$page" 1.0 - 1.1 -
scenario "chat site shown" normal /bench/app.js "VANTOR_BENCH_CHAT_SITE=1" "$site/bench" 1.2 1.0 1.15 0.9
exit 0
