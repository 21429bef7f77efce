// Which local user owns the other end of a loopback TCP connection, as the kernel tells it:
// its socket-diagnostics netlink interface first, its /proc/net/tcp tables when that fails.
#pragma once

#include <cstdint>
#include <string>

#include "tcp_table.h"

namespace wsrelay {

struct PeerOwner {
  bool known = false;
  std::uint32_t uid = 0;
  std::string why;  // when not known: why it cannot be told
};

// ours: this end of the connection; theirs: the peer's end. The peer's socket is the one
// whose own end is theirs and whose other end is ours.
PeerOwner FindPeerOwner(const SocketEnd& ours, const SocketEnd& theirs);

// Each source on its own, for tests.
PeerOwner PeerOwnerBySocketDiagnostics(const SocketEnd& ours, const SocketEnd& theirs);
PeerOwner PeerOwnerByProcTables(const SocketEnd& ours, const SocketEnd& theirs);

}  // namespace wsrelay
