#!/usr/bin/env bash
# The test pcscd leaves the machine's PC/SC socket alone: a stand-in listener on the system
# path /run/pcscd/pcscd.comm before scripts/services start is the same socket and still
# answers after stop, while the test readers are served on the socket scripts/services names.
# Runs as root in namespaces of its own (fresh /run and /tmp, its own processes and ports), so
# neither the machine's pcscd nor the suite's test pcscd is touched.
set -uo pipefail
source_dir=$1
if [ "${ZEL_SOCKET_TEST_ISOLATED:-}" != 1 ]; then
  [ "$(id -u)" = 0 ] || { echo "SKIP: needs root (it mounts and starts pcscd)"; exit 77; }
  exec unshare --mount --net --pid --fork --mount-proc --propagation private \
    env ZEL_SOCKET_TEST_ISOLATED=1 bash "$0" "$@"
fi
set +e
source_dir=$(cd "$source_dir" && pwd -P)
exec 9<"$source_dir"
mount -t tmpfs tmpfs /run && mount -t tmpfs tmpfs /tmp || { echo "FAIL: cannot mount"; exit 1; }
# A tree cloned below /tmp or /run is hidden by the fresh ones: put it back at its own path
# (from the descriptor, since mount would resolve the path to the fresh, empty directory).
if [ ! -d "$source_dir/scripts" ]; then
  mkdir -p "$source_dir" && mount --no-canonicalize --bind "/proc/$$/fd/9" "$source_dir" ||
    { echo "FAIL: cannot reach the tree at $source_dir again"; exit 1; }
fi
exec 9<&-
cd "$source_dir" || exit 1
ip link set lo up 2>/dev/null
dir=$(mktemp -d)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
services() { ZEL_SERVICES_CALLER=$$ bash "$source_dir/scripts/services" "$@"; }

# The machine's own service, played by a listener that greets every client.
system_socket=/run/pcscd/pcscd.comm
mkdir -p /run/pcscd
python3 - "$system_socket" <<'PY' &
import os, socket, sys
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
while True:
    c, _ = s.accept()
    c.sendall(b"stand-in\n")
    c.close()
PY
standin=$!
trap 'kill "$standin" 2>/dev/null; services stop >/dev/null 2>&1; rm -rf "$dir"' EXIT
for _ in $(seq 100); do [ -S "$system_socket" ] && break; sleep 0.05; done
inode=$(stat -c %i "$system_socket")

# Answers "stand-in" when the socket at $1 is still the stand-in's.
greeting() {
  python3 -c 'import socket, sys
s = socket.socket(socket.AF_UNIX); s.settimeout(5); s.connect(sys.argv[1])
print(s.recv(64).decode().strip())' "$1" 2>&1
}
# The reader names a PC/SC client lists through the socket in PCSCLITE_CSOCK_NAME.
readers() {
  PCSCLITE_CSOCK_NAME=$1 python3 -c 'import ctypes
lib = ctypes.CDLL("libpcsclite.so.1")
ctx, size = ctypes.c_long(), ctypes.c_ulong()
if lib.SCardEstablishContext(2, None, None, ctypes.byref(ctx)) != 0: raise SystemExit("no pcscd")
lib.SCardListReaders.argtypes = [ctypes.c_long, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_void_p]
if lib.SCardListReaders(ctx, None, None, ctypes.byref(size)) != 0: raise SystemExit("no readers")
names = ctypes.create_string_buffer(size.value)
lib.SCardListReaders(ctx, None, names, ctypes.byref(size))
print("\n".join(n.decode() for n in names.raw.split(b"\0") if n))'
}
[ "$(greeting "$system_socket")" = stand-in ] || fail "the stand-in does not answer at first"

services start >"$dir/start.log" 2>&1 || fail "start failed: $(cat "$dir/start.log")"
socket=$(services socket)
[ "$socket" != "$system_socket" ] || fail "the test pcscd's socket is the system one"
# Read whole before matching: grep -q ending at the first line would break the pipe.
for _ in $(seq 100); do
  listed=$(readers "$socket" 2>&1)
  grep -qx "KV QUORIN ZEL 00 00" <<<"$listed" && break
  sleep 0.1
done
grep -qx "KV QUORIN ZEL 00 00" <<<"$listed" ||
  fail "the test readers are not served on $socket: $listed"
[ "$(greeting "$system_socket")" = stand-in ] || fail "while it runs, the system socket is not the stand-in's"
[ ! -e /run/pcscd/pcscd.pid ] || fail "the test pcscd wrote /run/pcscd/pcscd.pid"

services stop >"$dir/stop.log" 2>&1 || fail "stop failed: $(cat "$dir/stop.log")"
grep -q "pcscd stopped" "$dir/stop.log" || fail "stop did not stop it: $(cat "$dir/stop.log")"
[ -S "$system_socket" ] && [ "$(stat -c %i "$system_socket")" = "$inode" ] ||
  fail "the system socket was removed or replaced"
[ "$(greeting "$system_socket")" = stand-in ] || fail "after stop, the stand-in does not answer"

[ "$failures" = 0 ] && echo "1 passed, 0 failed" && exit 0
echo "0 passed, 1 failed"
exit 1
