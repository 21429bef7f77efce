// The kernel's table of TCP sockets as /proc/net/tcp and /proc/net/tcp6 write it: which user
// owns the socket at each pair of ends. Pure: text in, entries out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace wsrelay {

// One end of a TCP connection. An IPv4 address takes the first 4 bytes; an IPv4 address that
// arrives mapped into IPv6 (::ffff:a.b.c.d) is the same end as the plain IPv4 one.
struct SocketEnd {
  bool v6 = false;
  std::array<std::uint8_t, 16> address{};  // network order
  std::uint16_t port = 0;

  SocketEnd normalized() const;  // a mapped IPv4 address as plain IPv4
  SocketEnd asIpv6() const;      // a plain IPv4 address mapped into IPv6
  bool operator==(const SocketEnd& other) const;
};

struct TcpTableEntry {
  SocketEnd local, remote;
  std::uint32_t uid = 0;
};

// One line of the table; nothing for the heading and for a line that is not an entry.
// Addresses are written as the kernel printed them: 32-bit words of the address in this
// machine's byte order, in hexadecimal.
std::optional<TcpTableEntry> ParseTcpTableLine(std::string_view line);

// The owner of the socket whose own end is local and whose other end is remote, in the text
// of a whole table.
std::optional<std::uint32_t> FindTcpSocketOwner(std::string_view table, const SocketEnd& local,
                                                const SocketEnd& remote);

}  // namespace wsrelay
