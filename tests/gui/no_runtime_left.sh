#!/usr/bin/env bash
# Runs a GUI test command, then fails when a code runtime that the test's client started, or a
# helper process that such a runtime started, still runs after the client ended. The test's
# runtimes are known by their environment, which their helpers inherit: the client hands them
# VANTOR_TEST_BEHAVIOUR, which points into this test's $VANTOR_TEST_TMP. What is left is killed
# after the report.
#   no_runtime_left.sh command [args...]
"$@"
rc=$?
mark="VANTOR_TEST_BEHAVIOUR=${VANTOR_TEST_TMP:?}/"
for environ in $(grep -lsaF "$mark" /proc/[0-9]*/environ); do
  dir=${environ%/environ}
  tr '\0' ' ' <"$dir/cmdline" 2>/dev/null | grep -qE 'main\.js|vantor-test-helper' || continue
  # A zombie has ended already, and so has a process with a kill pending: the client killed it
  # before it ended.
  [[ $(sed -E 's/.*\) (.).*/\1/' "$dir/stat" 2>/dev/null) == Z ]] && continue
  killed=0
  for pending in $(sed -nE 's/^(Shd|Sig)Pnd:\s*([0-9a-f]+)/\2/p' "$dir/status" 2>/dev/null); do
    (( 0x$pending & 0x100 )) && killed=1
  done
  (( killed )) && continue
  echo "a code runtime or its helper (process ${dir#/proc/}: $(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null)) still runs after the client ended" >&2
  kill -9 "${dir#/proc/}" 2>/dev/null
  rc=1
done
exit $rc
