#!/usr/bin/env bash
# Runs a GUI test command, then fails when a code runtime that the test's client started still
# runs after the client ended. The test's runtimes are known by their environment: the client
# hands them VANTOR_TEST_BEHAVIOUR, which points into this test's $VANTOR_TEST_TMP. A left-over
# runtime is killed after the report.
#   no_runtime_left.sh command [args...]
"$@"
rc=$?
mark="VANTOR_TEST_BEHAVIOUR=${VANTOR_TEST_TMP:?}/"
for environ in $(grep -lsaF "$mark" /proc/[0-9]*/environ); do
  dir=${environ%/environ}
  tr '\0' ' ' <"$dir/cmdline" 2>/dev/null | grep -q 'main\.js' || continue
  # A zombie has ended already.
  [[ $(sed -E 's/.*\) (.).*/\1/' "$dir/stat" 2>/dev/null) == Z ]] && continue
  echo "a code runtime (process ${dir#/proc/}) still runs after the client ended" >&2
  kill -9 "${dir#/proc/}" 2>/dev/null
  rc=1
done
exit $rc
