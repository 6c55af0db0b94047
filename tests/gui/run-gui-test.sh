#!/usr/bin/env bash
# Runs one GUI test command under its own Xvfb display and private session bus, with HOME and
# the XDG folders in a temporary folder that is removed afterwards.
#   run-gui-test.sh [--wm | --wayland] command [args...]
#   --wm       starts openbox first, for tests that need maximise, minimise or focus handling
#   --wayland  runs under weston's headless Wayland compositor instead of Xvfb, with no X
#              display at all
set -uo pipefail
mode=x11
if [[ "${1:-}" == "--wm" ]]; then mode=wm; shift; fi
if [[ "${1:-}" == "--wayland" ]]; then mode=wayland; shift; fi
tmp=$(mktemp -d /tmp/vantor-gui-XXXXXX)
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/run NO_AT_BRIDGE=1 GTK_A11Y=none VANTOR_TEST_TMP=$tmp
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
# xdotool through the wrapper that retries a search that a vanishing window broke.
export PATH="$(cd "$(dirname "$0")" && pwd)/bin:$PATH"
inner='
if [[ $VANTOR_TEST_MODE == wm ]]; then
  # openbox is kept running for the whole test: one that ends is reported with what it said
  # and started again. The test starts once openbox is ready (wm-ready), and so does every
  # xdotool step that needs the window manager (bin/xdotool).
  log=$VANTOR_TEST_TMP/openbox.log
  (
    while :; do
      openbox --sm-disable >"$log" 2>&1 &
      echo $! >"$VANTOR_TEST_TMP/openbox.pid"
      wait $!
      rc=$?
      [[ -e $VANTOR_TEST_TMP/test-ended ]] || ! xprop -root >/dev/null 2>&1 && exit 0
      echo "run-gui-test: openbox ended (status $rc) while the test ran; starting it again. It said:" >&2
      sed "s/^/  openbox: /" "$log" >&2
    done
  ) &
  supervisor=$!
  if ! wm-ready 60; then
    echo "run-gui-test: openbox did not list _NET_ACTIVE_WINDOW within 60 s. It said:" >&2
    sed "s/^/  openbox: /" "$log" >&2
    exit 1
  fi
  "$@"
  rc=$?
  touch "$VANTOR_TEST_TMP/test-ended"
  kill "$(cat "$VANTOR_TEST_TMP/openbox.pid")" 2>/dev/null
  wait $supervisor 2>/dev/null
  exit $rc
fi
if [[ $VANTOR_TEST_MODE == wayland ]]; then
  weston --backend=headless-backend.so --socket=vantor-wayland --idle-time=0 --no-config \
    >"$VANTOR_TEST_TMP/weston.log" 2>&1 &
  weston=$!
  for _ in $(seq 100); do [[ -S $XDG_RUNTIME_DIR/vantor-wayland ]] && break; sleep 0.05; done
  if [[ ! -S $XDG_RUNTIME_DIR/vantor-wayland ]]; then cat "$VANTOR_TEST_TMP/weston.log" >&2; exit 1; fi
  export WAYLAND_DISPLAY=vantor-wayland GDK_BACKEND=wayland
  "$@"
  rc=$?
  kill $weston 2>/dev/null
  wait $weston 2>/dev/null
  exit $rc
fi
"$@"
'
export VANTOR_TEST_MODE=$mode
if [[ $mode == wayland ]]; then
  dbus-run-session -- bash -c "$inner" vantor-gui "$@"
  rc=$?
else
  # Spread concurrent tests over display numbers; -a moves on when one is taken.
  xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1280x1024x24 -nolisten tcp" \
    dbus-run-session -- bash -c "$inner" vantor-gui "$@"
  rc=$?
fi
rm -rf "$tmp"
exit $rc
