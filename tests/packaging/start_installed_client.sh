#!/usr/bin/env bash
# Starts an installed client the way a desktop does, inside the display and session bus of
# tests/gui/run-gui-test.sh, and checks what a user and the desktop see:
# - its main window appears, and its X11 class is the desktop entry's StartupWMClass;
# - it reports the expected package kind (the VANTOR_REPORT_PACKAGE_KIND line);
# - with --runtime, the code runtime installed beside it starts ("ready" in the application log).
# Then it ends the client.
#   start_installed_client.sh EXECUTABLE DESKTOP_ENTRY KIND [--runtime]
set -uo pipefail
exe=$1 entry=$2 kind=$3 runtime=${4:-}
log=$VANTOR_TEST_TMP/client.log
export VANTOR_HOME=$VANTOR_TEST_TMP/vantor-home VANTOR_REPORT_PACKAGE_KIND=1
status=0
fail() {
  echo "start_installed_client: $exe: $*" >&2
  status=1
}

# Up to 30 s for a condition, checked every 100 ms.
wait_for() {
  for _ in $(seq 300); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

"$exe" >"$log" 2>&1 &
pid=$!

wm_class=$(sed -n 's/^StartupWMClass=//p' "$entry")
[[ -n $wm_class ]] || fail "the desktop entry $entry has no StartupWMClass"
window=
find_window() {
  window=$(xdotool search --onlyvisible --classname "^${wm_class//./\\.}\$" 2>/dev/null | head -n1)
  [[ -n $window ]]
}
if wait_for find_window; then
  # WM_CLASS(STRING) = "instance", "class": desktops match either part with StartupWMClass.
  reported=$(xprop -id "$window" WM_CLASS)
  [[ $reported == "WM_CLASS(STRING) = \"$wm_class\", \"$wm_class\"" ]] ||
    fail "the main window reports $reported, the desktop entry says $wm_class"
  [[ $(xprop -id "$window" _NET_WM_PID | awk '{print $3}') == "$pid" ]] ||
    fail "the window with the entry's class is not the started client's"
  if [[ -n ${VANTOR_PACKAGING_SCREENSHOT:-} ]]; then
    sleep 2
    import -window root "$VANTOR_PACKAGING_SCREENSHOT"
  fi
else
  fail "no window of class $wm_class appeared"
fi

grep -qx "package kind: $kind" "$log" || fail "expected the package kind $kind; it printed: $(grep '^package kind' "$log")"

if [[ $runtime == --runtime ]]; then
  ready() { grep -q '\[code\] runtime .* ready on 127\.0\.0\.1:' "$VANTOR_HOME/desktop/logs/app.log" 2>/dev/null; }
  wait_for ready || fail "the code runtime installed beside the client did not start"
fi

kill -0 "$pid" 2>/dev/null || fail "the client ended by itself"
kill "$pid" 2>/dev/null
wait "$pid" 2>/dev/null
if ((status)); then
  echo "--- the client's output:" >&2
  cat "$log" >&2
  [[ -f $VANTOR_HOME/desktop/logs/app.log ]] && { echo "--- app.log:" >&2; cat "$VANTOR_HOME/desktop/logs/app.log" >&2; }
fi
exit $status
