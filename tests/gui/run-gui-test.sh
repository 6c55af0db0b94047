#!/usr/bin/env bash
# Runs one GUI test command under its own Xvfb display and private session bus, with HOME and
# the XDG folders in a temporary folder that is removed afterwards.
#   run-gui-test.sh [--wm] command [args...]
#   --wm  starts openbox first, for tests that need maximise, minimise or focus handling
set -uo pipefail
wm=0
if [[ "${1:-}" == "--wm" ]]; then wm=1; shift; fi
tmp=$(mktemp -d /tmp/vantor-gui-XXXXXX)
export HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data XDG_CACHE_HOME=$tmp/cache
export XDG_RUNTIME_DIR=$tmp/run NO_AT_BRIDGE=1 GTK_A11Y=none VANTOR_TEST_TMP=$tmp
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
inner='
if [[ $VANTOR_TEST_WM == 1 ]]; then
  openbox --sm-disable >/dev/null 2>&1 &
  for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.1; done
fi
"$@"
'
export VANTOR_TEST_WM=$wm
# Spread concurrent tests over display numbers; -a moves on when one is taken.
xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1280x1024x24 -nolisten tcp" \
  dbus-run-session -- bash -c "$inner" vantor-gui "$@"
rc=$?
rm -rf "$tmp"
exit $rc
