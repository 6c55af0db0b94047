#!/usr/bin/env bash
# The measuring half of bench/startup.sh; runs inside the benchmark's display and session.
# Each program is timed from its exec to events in the test chat site's own request log, the
# same for all of them, and its memory is the PSS of all its processes 3 s later:
#   start page: the site hangs; the clock stops at the page's script's first request to the
#               site (the client's start page probing it; a local file's fetch in the others).
#   chat site:  the site answers; the clock stops at the request for the site page's own
#               script, which comes once its document has arrived and is being parsed. On the
#               way: the client's probe (its first request) and the document's request, which
#               the others make first.
# The session has a stand-in for the desktop's settings portal that answers at once, as a
# desktop's portal does: no program waits for a portal that is missing or cannot reach its
# back ends.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# A copy of the client away from the build folder finds no "code-runtime" beside it, so the
# figures are those of the window and its web views, as the other programs' are.
cp "$client" "$VANTOR_TEST_TMP/startup_bench"
client=$VANTOR_TEST_TMP/startup_bench
if [[ -n $baseline ]]; then cp "$baseline" "$VANTOR_TEST_TMP/startup_baseline"; baseline=$VANTOR_TEST_TMP/startup_baseline; fi
chromium=$(command -v chromium || true)

# Helpers that end when their standard input, a pipe this script holds open, closes with it.
start_helper() {
  local name=$1 fd
  shift
  mkfifo "$VANTOR_TEST_TMP/$name-in"
  "$@" < "$VANTOR_TEST_TMP/$name-in" > "$VANTOR_TEST_TMP/$name-out" &
  exec {fd}> "$VANTOR_TEST_TMP/$name-in"
  for _ in $(seq 100); do [[ -s $VANTOR_TEST_TMP/$name-out ]] && break; sleep 0.05; done
}
start_helper portal /usr/bin/python3 "$here/../tests/gui/settings_portal.py" 0
grep -q ready "$VANTOR_TEST_TMP/portal-out" || echo "the settings portal stand-in did not start"

# The test chat site; over HTTPS at halvex.ai in the benchmark's private network.
chromium_tls=()
if [[ -n ${VANTOR_BENCH_TLS_DIR:-} ]]; then
  export CHAT_SITE_TLS_KEY=$VANTOR_BENCH_TLS_DIR/site.key CHAT_SITE_TLS_CERT=$VANTOR_BENCH_TLS_DIR/site.crt
  chromium_tls=(--ignore-certificate-errors-spki-list="$(cat "$VANTOR_BENCH_TLS_DIR/site.spki")")
fi
start_helper chat node "$here/../tests/fixtures/chat-site/server.js"
control_url=http://127.0.0.1:$(head -1 "$VANTOR_TEST_TMP/chat-out")
site=$control_url
[[ -n ${VANTOR_BENCH_TLS_DIR:-} ]] && site=https://halvex.ai
control() { curl -s --max-time 5 "$control_url/__control?$1"; }
echo "the test chat site: $site"

page=$VANTOR_TEST_TMP/page.html
printf '<!doctype html><html><head><title>bench-page</title></head><body style="background:#09090b">one local page<script>fetch(%s, {mode: "no-cors", cache: "no-store"}).catch(function () {});</script></body></html>' \
  "'$site/bench'" > "$page"

# From the site's log, for a run that began at T0 (ms since the epoch): "probe document end
# connections" in ms from T0, "-" where the program made no such request. A client probes
# first (its first request to PATH) and then asks for the document (its second); another
# program asks for the document first; on the start page there is no document ("end" only).
# The end is the first request for END. Connections: on how many connections the probe and the
# document came, and how many the program opened in all ("1/2").
log_times() {
  control "" | node -e '
    let s = ""; process.stdin.on("data", (d) => s += d).on("end", () => {
      const [t0, kind, path, end] = process.argv.slice(1);
      let j; try { j = JSON.parse(s); } catch (e) { return console.log("- - - -"); }
      const at = (i) => i >= 0 ? String(Math.round(j.times[i] - Number(t0))) : "-";
      const first = j.requests.indexOf(path), second = first >= 0 ? j.requests.indexOf(path, first + 1) : -1;
      const probe = kind === "client" ? first : -1, doc = kind === "client" ? second : kind === "other" ? first : -1;
      const conns = probe >= 0 && doc >= 0 ? (j.connections[probe] === j.connections[doc] ? 1 : 2) + "/" + j.opened : "-";
      console.log(at(probe), at(doc), at(j.requests.indexOf(end)), conns);
    });' "$1" "$2" "$3" "$4"
}
wait_request() {
  for _ in $(seq 400); do control "" | grep -q "\"$1\"" && return; sleep 0.05; done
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
median() {
  printf '%s\n' "$@" | grep -v -x -- - | sort -n | awk '{a[NR]=$1} END {if (NR) print a[int((NR+1)/2)]; else print "-"}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b > 0) printf "%.2f", a / b; else printf "n/a" }'; }

# Every run starts from empty folders, the client's compiled content rules included (a first
# start); with VANTOR_BENCH_KEEP_RULES=1 those rules stay from run to run (every later start).
fresh() {
  local rules=$XDG_CACHE_HOME/ai.halvex.vantor/content-rules kept=$VANTOR_TEST_TMP/kept-rules
  rm -rf "$kept"
  [[ ${VANTOR_BENCH_KEEP_RULES:-0} == 1 && -d $rules ]] && mv "$rules" "$kept"
  rm -rf "$XDG_CONFIG_HOME"/* "$XDG_DATA_HOME"/* "$XDG_CACHE_HOME"/* "$VANTOR_TEST_TMP/chromium"
  if [[ -d $kept ]]; then mkdir -p "${rules%/*}" && mv "$kept" "$rules"; fi
}

# run_client PROGRAM MODE END CLIENT_ENV...: one run; prints "probe document end
# connections pss_kb uss_kb web_processes".
run_client() {
  local program=$1 mode=$2 end=$3 t0 out
  shift 3
  fresh; control "mode=$mode&reset=1" >/dev/null
  t0=$(date +%s%N)
  out=$(env "$@" VANTOR_TEST_CHAT_URL="$site/bench" VANTOR_BENCH_T0="$t0" timeout 60 "$program" 2>/dev/null | grep startup_ms)
  [[ -n $out ]] || { echo "- - - - 0 0 0"; return; }
  echo "$(log_times $((t0 / 1000000)) "${kind:-client}" /bench "$end") $(echo "$out" | awk '{print $4, $8, $6}')"
}

# run_other MODE END COMMAND...: one run of another browser; prints "probe document end
# connections pss_kb uss_kb".
run_other() {
  local mode=$1 end=$2 t0 pid mem
  shift 2
  fresh; control "mode=$mode&reset=1" >/dev/null
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 &
  pid=$!
  wait_request "$end"
  sleep 3
  mem=$(tree_mem $pid)
  kill $pid 2>/dev/null; wait $pid 2>/dev/null
  # Chromium's helpers may outlive the browser process for a moment.
  sleep 0.5
  echo "$(log_times $((t0 / 1000000)) "${kind:-other}" /bench "$end") $mem"
}

chromium_cmd() {
  echo "$chromium" --no-sandbox --no-first-run --disable-background-networking --disable-component-update \
    --disable-sync --disable-quic "${chromium_tls[@]}" --user-data-dir="$VANTOR_TEST_TMP/chromium" --app="$1"
}

# One line of figures: "NAME: probe P, document D, END E ms; PSS ..." from the runs' rows.
# Each row: "probe document end connections pss uss [web_processes]".
summary() {
  local name=$1 end=$2 rows=$3 p d x c s u n
  local -a probe=() doc=() e=() conns=() pss=() uss=() np=()
  while read -r p d x c s u n; do
    probe+=("$p"); doc+=("$d"); e+=("$x"); conns+=("$c"); pss+=("$s"); uss+=("$u"); np+=("${n:--}")
  done <<< "$rows"
  local mp md me ms mu
  mp=$(median "${probe[@]}"); md=$(median "${doc[@]}"); me=$(median "${e[@]}")
  ms=$(median "${pss[@]}"); mu=$(median "${uss[@]}")
  local line="  $name:"
  [[ $mp != - ]] && line+=" probe $mp,"
  [[ $md != - ]] && line+=" document $md,"
  line+=" $end $me ms (runs: ${e[*]})"
  [[ ${conns[0]} != - ]] && line+="; connections for the probe and the document / opened: ${conns[*]}"
  echo "$line"
  line="      PSS $((ms / 1024)) MiB, private dirty $((mu / 1024)) MiB"
  [[ ${np[0]} != - ]] && line+=", in $(median "${np[@]}") web processes"
  echo "$line"
  # For the ratios: "end pss".
  echo "$me $ms" > "$VANTOR_TEST_TMP/summary-$name"
}

# scenario NAME MODE END CLIENT_ENV OTHER_URL TIME_GOAL_MB TIME_GOAL_CR PSS_GOAL_MB PSS_GOAL_CR
scenario() {
  local name=$1 mode=$2 end=$3 env=$4 url=$5
  local goals=("${@:6}")
  local c="" b="" m="" r="" kind=
  # On the start page only the end counts: the others' fetch is no document.
  [[ $mode == hang ]] && kind=end-only
  for _ in $(seq "$runs"); do
    c+="$(run_client "$client" "$mode" "$end" $env)"$'\n'
    [[ -n $baseline ]] && b+="$(run_client "$baseline" "$mode" "$end" $env)"$'\n'
    [[ $peers == 0 ]] && continue
    m+="$(run_other "$mode" "$end" "$minibrowser" "$url")"$'\n'
    [[ -n $chromium ]] && r+="$(run_other "$mode" "$end" $(chromium_cmd "$url"))"$'\n'
  done
  echo "startup, $name: ms from exec to each request reaching the site, medians of $runs runs"
  summary client "$end" "${c%$'\n'}"
  [[ -n $baseline ]] && summary baseline "$end" "${b%$'\n'}"
  local ce cp me mp re rp t="" p=""
  read -r ce cp < "$VANTOR_TEST_TMP/summary-client"
  if [[ $peers != 0 ]]; then
    summary MiniBrowser "$end" "${m%$'\n'}"
    [[ -n $chromium ]] && summary Chromium "$end" "${r%$'\n'}"
    read -r me mp < "$VANTOR_TEST_TMP/summary-MiniBrowser"
    t="client/MiniBrowser $(ratio "$ce" "$me") (goal at most ${goals[0]})"
    p="client/MiniBrowser $(ratio "$cp" "$mp") (goal at most ${goals[2]})"
  fi
  if [[ $peers != 0 && -n $chromium ]]; then
    read -r re rp < "$VANTOR_TEST_TMP/summary-Chromium"
    [[ ${goals[1]} != - ]] && t+=", client/Chromium $(ratio "$ce" "$re") (goal at most ${goals[1]})"
    [[ ${goals[3]} != - ]] && p+=", client/Chromium $(ratio "$cp" "$rp") (goal at most ${goals[3]})"
  fi
  if [[ -n $baseline ]]; then
    local be bp
    read -r be bp < "$VANTOR_TEST_TMP/summary-baseline"
    # Paired too: the median of each round's ratio, which holds while the machine's speed drifts.
    local pairs
    pairs=$(paste -d ' ' <(awk '{print $3}' <<< "${c%$'\n'}") <(awk '{print $3}' <<< "${b%$'\n'}") |
      awk '$1 > 0 && $2 > 0 {print $1 / $2}' | sort -n | awk '{a[NR]=$1} END {if (NR) printf "%.2f", a[int((NR+1)/2)]; else printf "n/a"}')
    t+="${t:+, }client/baseline $(ratio "$ce" "$be") (paired: $pairs)"
    p+="${p:+, }client/baseline $(ratio "$cp" "$bp")"
  fi
  [[ -n $t ]] && echo "  time: $t"
  [[ -n $p ]] && echo "  PSS:  $p"
}

# VANTOR_BENCH_PEERS=0 leaves the other programs out, for a quick before and after of the
# client alone; VANTOR_BENCH_SCENARIOS picks "start", "site" or both.
peers=${VANTOR_BENCH_PEERS:-1}
[[ $peers == 0 || -n $chromium ]] || echo "Chromium is not installed: the client is measured beside MiniBrowser only"
for s in ${VANTOR_BENCH_SCENARIOS:-start site}; do
  [[ $s == start ]] && scenario "start page (chat site hangs)" hang /bench "" "file://$page" 1.0 - 1.1 -
  [[ $s == site ]] && scenario "chat site shown" normal /bench/app.js "VANTOR_BENCH_CHAT_SITE=1" "$site/bench" 1.2 1.0 1.15 0.9
done
exit 0
