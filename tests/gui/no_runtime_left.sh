#!/usr/bin/env bash
# Runs a GUI test command, then fails when a code runtime that the test's client started still
# runs after the client ended. The test runtime appends its process id to
# $VANTOR_TEST_TMP/runtime.pids at each start; a left-over runtime is killed after the report.
#   no_runtime_left.sh command [args...]
"$@"
rc=$?
pids=${VANTOR_TEST_TMP:?}/runtime.pids
[[ -f $pids ]] || exit $rc
while read -r pid; do
  # A zombie has ended; only a runtime of this test counts (process ids are reused).
  state=$(sed -E 's/.*\) (.).*/\1/' "/proc/$pid/stat" 2>/dev/null) || continue
  [[ $state == Z ]] && continue
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q 'main\.js' || continue
  echo "a code runtime (process $pid) still runs after the client ended" >&2
  kill -9 "$pid" 2>/dev/null
  rc=1
done <"$pids"
exit $rc
