#!/usr/bin/env bash
# examples/ws_client.py against the built wsrelay: replies in order, a clean closing handshake
# (nothing in the relay's error log), and one plain line when no relay listens.
# Usage: ws_client_test.sh <source dir> <build dir>
set -uo pipefail
src=$1
build=$2
dir=$(mktemp -d)
relay=
trap '[ -n "$relay" ] && kill "$relay" 2>/dev/null; rm -rf "$dir"' EXIT
command -v python3 >/dev/null || {
  echo "SKIPPED: python3 is not installed (apt-get install python3); the example needs it"
  exit 77
}
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# No relay: a free port of our own, so that the check needs no lock.
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
echo '{}' | python3 "$src/examples/ws_client.py" "ws://127.0.0.1:$port/" >"$dir/none.out" 2>"$dir/none.err"
rc=$?
[ "$rc" = 1 ] || fail "no relay: exit code $rc"
[ "$(cat "$dir/none.err")" = "no WsRelay on 127.0.0.1:$port (start it with: bash scripts/run)" ] ||
  fail "no relay: $(cat "$dir/none.err")"

# The relay on its fixed port, under the lock every suite takes for it.
# Read-only (flock needs no more), so that a lock file of another user's run serves too.
[ -e /tmp/zel-lock-port7321 ] || : >>/tmp/zel-lock-port7321
exec 9</tmp/zel-lock-port7321 || { echo "FAIL: cannot open /tmp/zel-lock-port7321"; exit 1; }
flock 9
WINLAYER_ROOT=$dir LC_ALL=C.UTF-8 "$build/bin/wsrelay" >"$dir/access.log" 2>"$dir/error.log" &
relay=$!
# Served once it listens, seen from /proc: a probe connection would leave a log line.
ZEL_RUN_FUNCTIONS_ONLY=1 source "$src/scripts/run"
set +e
for _ in $(seq 200); do
  listening "$relay" && break
  sleep 0.05
done
python3 "$src/examples/ws_client.py" >"$dir/client.out" 2>"$dir/client.err" <<'REQUESTS'
{"MsgId":"1","Method":"Echo|{00000000-0000-0000-0000-000000000000}"}
{"MsgId":"2"}
REQUESTS
rc=$?
sleep 0.3  # the relay writes its close lines after the client has gone
kill "$relay"
wait "$relay" 2>/dev/null
relay=
[ "$rc" = 0 ] || fail "client exit code $rc: $(cat "$dir/client.err")"
expected='{"MsgId":"1","Result":false,"Response":"Module have not been loaded"}
{"MsgId":"InvalidSyntax","Result":false,"Response":"Invalid syntax, reason: not find operation(Module or Method)"}'
[ "$(cat "$dir/client.out")" = "$expected" ] || fail "replies: $(cat "$dir/client.out")"
grep -v '\] \[info\] ' "$dir/error.log" >"$dir/serious.log"
[ -s "$dir/serious.log" ] && fail "the relay logged errors: $(cat "$dir/serious.log")"

[ "$failures" = 0 ] && echo "1 passed, 0 failed" && exit 0
echo "0 passed, 1 failed"
exit 1
