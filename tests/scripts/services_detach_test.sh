#!/usr/bin/env bash
# scripts/services starts pcscd with none of the caller's descriptors, and says when it waits
# on a lock. Checked with a stand-in command instead of pcscd (the machine's pcscd is shared).
set -uo pipefail
ZEL_SERVICES_FUNCTIONS_ONLY=1 source "$1/scripts/services"
set +e
dir=$(mktemp -d)
child=
trap '[ -n "$child" ] && kill "$child" 2>/dev/null; rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# A caller holding a lock on a descriptor of its own, as a test suite holds the readers' lock.
exec 7>"$dir/held.lock"
flock 7
child=$(start_detached "$dir/child.log" sleep 30)
for _ in $(seq 100); do
  [ "$(readlink "/proc/$child/exe" 2>/dev/null)" = "$(readlink -f "$(command -v sleep)")" ] && break
  sleep 0.05
done
held=$(ls "/proc/$child/fd" | sort -n | tr '\n' ' ')
[ "$held" = "0 1 2 " ] || fail "the started command holds descriptors $held, not only 0 1 2"
exec 7>&-
flock -n "$dir/held.lock" true || fail "the caller's lock is still held after the caller let go"
[ "$(readlink "/proc/$child/fd/1")" = "$dir/child.log" ] || fail "output does not go to the log"
# Field 6 of /proc/<pid>/stat is the session id (the command name before it has no spaces).
[ "$(awk '{ print $6 }' "/proc/$child/stat")" = "$child" ] || fail "not in a session of its own"

# Waiting on a lock is said on standard error; a free lock is taken silently.
exec 6>"$dir/free.lock"
wait_for_lock 6 "$dir/free.lock" 0 2>"$dir/free.err" || fail "a free lock was not taken"
[ -s "$dir/free.err" ] && fail "a free lock was taken with a message: $(cat "$dir/free.err")"
exec 6>&-
exec 5>"$dir/busy.lock"
flock 5
(
  exec 5>&- 4>"$dir/busy.lock"
  wait_for_lock 4 "$dir/busy.lock" 1 2>"$dir/busy.err"
  echo "$?" >"$dir/busy.rc"
)
grep -q "services: waiting for $dir/busy.lock" "$dir/busy.err" ||
  fail "no message while waiting: $(cat "$dir/busy.err")"
[ "$(cat "$dir/busy.rc")" != 0 ] || fail "a lock held elsewhere was taken"

[ "$failures" = 0 ] && echo "1 passed, 0 failed" && exit 0
echo "0 passed, 1 failed"
exit 1
