#include "peer_owner.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "file_descriptor.h"

namespace wsrelay {
namespace {

PeerOwner Unknown(std::string why) { return PeerOwner{false, 0, std::move(why)}; }

// An exact lookup of one socket in one address family; nothing when that family has none.
PeerOwner AskKernel(int netlink, std::uint8_t family, const SocketEnd& ours,
                    const SocketEnd& theirs) {
  struct {
    nlmsghdr header;
    inet_diag_req_v2 request;
  } message{};
  message.header.nlmsg_len = sizeof message;
  message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  message.header.nlmsg_flags = NLM_F_REQUEST;
  inet_diag_req_v2& request = message.request;
  request.sdiag_family = family;
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = ~0u;
  request.id.idiag_sport = htons(theirs.port);
  request.id.idiag_dport = htons(ours.port);
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  // An IPv4 end as a dual-stack socket holds it: mapped into IPv6.
  const auto put = [family](__be32* to, const SocketEnd& end) {
    const SocketEnd asked = family == AF_INET6 ? end.asIpv6() : end;
    std::memcpy(to, asked.address.data(), family == AF_INET6 ? 16 : 4);
  };
  put(request.id.idiag_src, theirs);
  put(request.id.idiag_dst, ours);

  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(netlink, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof kernel) != static_cast<ssize_t>(sizeof message))
    return Unknown(std::string("the socket diagnostics refused the request: ") +
                   std::strerror(errno));
  alignas(nlmsghdr) char reply[8192];
  const ssize_t n = recv(netlink, reply, sizeof reply, 0);
  if (n < 0)
    return Unknown(std::string("no answer from the socket diagnostics: ") + std::strerror(errno));
  int length = static_cast<int>(n);
  for (auto* header = reinterpret_cast<nlmsghdr*>(reply); NLMSG_OK(header, length);
       header = NLMSG_NEXT(header, length)) {
    if (header->nlmsg_type == NLMSG_ERROR) {
      if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
        return Unknown("a malformed answer from the socket diagnostics");
      const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(header))->error;
      return Unknown(error == ENOENT
                         ? "no such socket"
                         : std::string("the socket diagnostics failed: ") + std::strerror(error));
    }
    if (header->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
        header->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
      return PeerOwner{true, static_cast<const inet_diag_msg*>(NLMSG_DATA(header))->idiag_uid, ""};
  }
  return Unknown("no answer from the socket diagnostics");
}

}  // namespace

PeerOwner PeerOwnerBySocketDiagnostics(const SocketEnd& ours, const SocketEnd& theirs) {
  const FileDescriptor socketFd(socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  const int netlink = socketFd.get();
  if (!socketFd) return Unknown(std::string("no socket diagnostics: ") + std::strerror(errno));
  // The kernel answers at once; a bound keeps a broken interface from holding the thread.
  timeval bound{1, 0};
  setsockopt(netlink, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
  const SocketEnd plainOurs = ours.normalized(), plainTheirs = theirs.normalized();
  PeerOwner owner;
  if (!plainOurs.v6 && !plainTheirs.v6) {
    owner = AskKernel(netlink, AF_INET, plainOurs, plainTheirs);
    // A client's dual-stack socket holds the connection as IPv6 with mapped addresses.
    if (!owner.known && owner.why == "no such socket")
      owner = AskKernel(netlink, AF_INET6, plainOurs, plainTheirs);
  } else {
    owner = AskKernel(netlink, AF_INET6, ours, theirs);
  }
  return owner;
}

PeerOwner PeerOwnerByProcTables(const SocketEnd& ours, const SocketEnd& theirs) {
  for (const char* path : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(path);
    if (!in) continue;
    std::ostringstream table;
    table << in.rdbuf();
    if (const auto uid = FindTcpSocketOwner(table.str(), theirs, ours)) return {true, *uid, ""};
  }
  return Unknown("its socket is not in /proc/net/tcp or /proc/net/tcp6");
}

PeerOwner FindPeerOwner(const SocketEnd& ours, const SocketEnd& theirs) {
  PeerOwner owner = PeerOwnerBySocketDiagnostics(ours, theirs);
  if (owner.known) return owner;
  PeerOwner fallback = PeerOwnerByProcTables(ours, theirs);
  if (fallback.known) return fallback;
  return Unknown(owner.why + "; " + fallback.why);
}

}  // namespace wsrelay
