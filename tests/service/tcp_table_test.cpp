// Lines of the kernel's TCP tables as /proc/net/tcp and /proc/net/tcp6 write them.
#include "tcp_table.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using wsrelay::SocketEnd;

SocketEnd V4(const char* address, std::uint16_t port) {
  SocketEnd end;
  EXPECT_EQ(inet_pton(AF_INET, address, end.address.data()), 1) << address;
  end.port = port;
  return end;
}

SocketEnd V6(const char* address, std::uint16_t port) {
  SocketEnd end;
  end.v6 = true;
  EXPECT_EQ(inet_pton(AF_INET6, address, end.address.data()), 1) << address;
  end.port = port;
  return end;
}

// An address as the kernel prints it: each 32-bit word of it as this machine holds it.
std::string Printed(const SocketEnd& end) {
  std::string text;
  char word[9];
  for (std::size_t at = 0; at < (end.v6 ? 16u : 4u); at += 4) {
    std::uint32_t value;
    std::memcpy(&value, end.address.data() + at, 4);
    std::snprintf(word, sizeof word, "%08X", value);
    text += word;
  }
  char port[6];
  std::snprintf(port, sizeof port, ":%04X", end.port);
  return text + port;
}

std::string Line(const SocketEnd& local, const SocketEnd& remote, unsigned uid) {
  return "   3: " + Printed(local) + " " + Printed(remote) +
         " 01 00000000:00000000 00:00000000 00000000  " + std::to_string(uid) +
         "        0 123456 1 0000000000000000 20 4 30 10 -1";
}

TEST(TcpTable, EntriesGiveTheirEndsAndOwner) {
  // A line exactly as the kernel wrote it on a little-endian machine.
  if (htonl(1) != 1) {
    const auto entry = wsrelay::ParseTcpTableLine(
        "   1: 0100007F:E2C4 0100007F:1C91 01 00000000:00000000 00:00000000 00000000 65534 "
        "       0 98765 1 0000000000000000 20 4 30 10 -1");
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->local, V4("127.0.0.1", 0xE2C4));
    EXPECT_EQ(entry->remote, V4("127.0.0.1", 7313));
    EXPECT_EQ(entry->uid, 65534u);
  }
  const auto six = wsrelay::ParseTcpTableLine(Line(V6("::1", 40000), V6("::1", 7321), 1000));
  ASSERT_TRUE(six);
  EXPECT_EQ(six->local, V6("::1", 40000));
  EXPECT_EQ(six->uid, 1000u);
  // An IPv4 end mapped into IPv6 is the same end.
  EXPECT_EQ(V6("::ffff:127.0.0.1", 5), V4("127.0.0.1", 5));
  EXPECT_FALSE(V6("::ffff:127.0.0.2", 5) == V4("127.0.0.1", 5));
  EXPECT_FALSE(V4("127.0.0.1", 6) == V4("127.0.0.1", 5));
}

TEST(TcpTable, TheHeadingAndMalformedLinesAreNoEntries) {
  const std::string good = Line(V4("127.0.0.1", 1), V4("127.0.0.1", 2), 0);
  const std::string lines[] = {
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
      "timeout inode",
      "",
      "   1: 0100007F:E2C4",
      good.substr(0, good.find(" 01 ")),
      "   1: 0100007G:E2C4 0100007F:1C91 01 00000000:00000000 00:00000000 00000000 0 0 1",
      "   1: 0100007F:E2C41 0100007F:1C91 01 00000000:00000000 00:00000000 00000000 0 0 1",
      "   1: 100007F:E2C4 0100007F:1C91 01 00000000:00000000 00:00000000 00000000 0 0 1",
      "   1: 0100007F:E2C4 0100007F:1C91 01 00000000:00000000 00:00000000 00000000 -1 0 1",
      "   1: 0100007F:E2C4 0100007F:1C91 01 00000000:00000000 00:00000000 00000000 "
      "99999999999 0 1",
      "   1: 0100007F:E2C4 00000000000000000000000001000000:1C91 01 0:0 0:0 0 0 0 1",
      "   1  0100007F:E2C4 0100007F:1C91 01 00000000:00000000 00:00000000 00000000 0 0 1",
  };
  for (const std::string& line : lines) EXPECT_FALSE(wsrelay::ParseTcpTableLine(line)) << line;
}

TEST(TcpTable, TheOwnerIsThatOfTheSocketWithBothEnds) {
  const SocketEnd relay = V4("127.0.0.1", 7321), client = V4("127.0.0.1", 40000);
  const std::string table =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n" +
      Line(relay, V4("0.0.0.0", 0), 0) + "\n" +        // the listening socket
      Line(relay, client, 0) + "\n" +                  // the relay's end of the connection
      Line(client, V4("127.0.0.1", 7322), 7) + "\n" +  // the client's socket to another port
      Line(client, relay, 65534) + "\n";
  EXPECT_EQ(wsrelay::FindTcpSocketOwner(table, client, relay), 65534u);
  EXPECT_EQ(wsrelay::FindTcpSocketOwner(table, relay, client), 0u);
  EXPECT_FALSE(wsrelay::FindTcpSocketOwner(table, V4("127.0.0.1", 40001), relay));
  // A client's dual-stack socket holds the same connection in the IPv6 table.
  const std::string six = Line(client.asIpv6(), relay.asIpv6(), 1000);
  EXPECT_EQ(wsrelay::FindTcpSocketOwner(six, client, relay), 1000u);
}

}  // namespace
