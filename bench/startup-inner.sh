#!/usr/bin/env bash
# The measuring half of bench/startup.sh; runs inside the benchmark's display and session.
set -uo pipefail
page=$VANTOR_TEST_TMP/page.html
printf '<!doctype html><html><head><title>bench-page</title></head><body style="background:#09090b">one local page</body></html>' > "$page"
# A copy of the client away from the build folder finds no "code-runtime" beside it, so the
# figures are those of the window and its web views, as MiniBrowser's are.
cp "$client" "$VANTOR_TEST_TMP/startup_bench"
client=$VANTOR_TEST_TMP/startup_bench
ours_ms=() ours_pss=() mb_ms=() mb_pss=()
for i in $(seq "$runs"); do
  rm -rf "$XDG_CONFIG_HOME"/* "$XDG_DATA_HOME"/* "$XDG_CACHE_HOME"/*
  out=$(VANTOR_BENCH_T0=$(date +%s%N) "$client" 2>/dev/null | grep startup_ms)
  ours_ms+=("$(echo "$out" | awk '{print $2}')"); ours_pss+=("$(echo "$out" | awk '{print $4}')")

  t0=$(date +%s%N)
  "$minibrowser" "file://$page" >/dev/null 2>&1 &
  pid=$!
  xdotool search --sync --name bench-page >/dev/null 2>&1
  t1=$(date +%s%N)
  sleep 3
  pss=0
  for p in $pid $(pgrep -P $pid) $(for c in $(pgrep -P $pid); do pgrep -P $c; done) $(for c in $(pgrep -P $pid); do for g in $(pgrep -P $c); do pgrep -P $g; done; done); do
    v=$(awk '/^Pss:/ {print $2}' /proc/$p/smaps_rollup 2>/dev/null); pss=$((pss + ${v:-0}))
  done
  kill $pid; wait $pid 2>/dev/null
  mb_ms+=("$(( (t1 - t0) / 1000000 ))"); mb_pss+=("$pss")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
om=$(median "${ours_ms[@]}"); op=$(median "${ours_pss[@]}"); mm=$(median "${mb_ms[@]}"); mp=$(median "${mb_pss[@]}")
echo "startup (exec to window with both local pages loaded), median of $runs: client ${om} ms, MiniBrowser (one page) ${mm} ms"
echo "total PSS at rest, median of $runs: client $((op / 1024)) MiB, MiniBrowser $((mp / 1024)) MiB"
