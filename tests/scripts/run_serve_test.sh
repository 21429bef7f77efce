#!/usr/bin/env bash
# scripts/run's start-up lines, with stand-ins for wsrelay on a free port of their own:
# one line once the program listens, one line when another instance already runs (exit 1),
# nothing of its own for other failures, and the program's exit code passed on.
set -uo pipefail
ZEL_RUN_FUNCTIONS_ONLY=1 source "$1/scripts/run"
set +e
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The stand-in listens on a free port until the announcement has been written (at most 20 s,
# so that a loaded machine cannot make it end before it was seen; perl is always there on Debian).
port=$(perl -MIO::Socket::INET -e 'print IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 1)->sockport')
cat >"$dir/listener.pl" <<'PL'
use IO::Socket::INET;
my $s = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => $ARGV[0], Listen => 1,
                              ReuseAddr => 1) or die "listen: $!";
for (1 .. 400) {
  last if -s $ARGV[1];
  select(undef, undef, undef, 0.05);
}
PL

serve perl "$dir/listener.pl" "$port" "$dir/listen.err" 2>"$dir/listen.err"
rc=$?
[ "$rc" = 0 ] || fail "a program that served and ended with 0 gave $rc"
[ "$(cat "$dir/listen.err")" = "wsrelay: serving on 127.0.0.1:$port (Ctrl-C ends it)" ] ||
  fail "serving: $(cat "$dir/listen.err")"

serve sh -c 'exit 1' 2>"$dir/second.err"
rc=$?
[ "$rc" = 1 ] || fail "a second instance gave $rc, not 1"
[ "$(wc -l <"$dir/second.err")" = 1 ] && grep -q "another WsRelay already runs for this user" \
  "$dir/second.err" || fail "second instance: $(cat "$dir/second.err")"

serve sh -c 'echo "own line" >&2; exit 2' 2>"$dir/port.err"
rc=$?
[ "$rc" = 2 ] || fail "a program that ended with 2 gave $rc"
[ "$(cat "$dir/port.err")" = "own line" ] || fail "exit 2: $(cat "$dir/port.err")"

[ "$failures" = 0 ] && echo "1 passed, 0 failed" && exit 0
echo "0 passed, 1 failed"
exit 1
