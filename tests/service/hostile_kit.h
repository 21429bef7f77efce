// What the tests of misbehaving clients share: the server's port, a well-behaved client that
// must still be served, and reading a hostile connection to its end.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "raw_ws_client.h"
#include "reply_json.h"
#include "server_fixture.h"
#include "ws_test_client.h"

namespace servicetest {

inline constexpr int kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10;

inline std::uint16_t PortOf(const RunningServer& server) {
  const std::string uri = server.uri();
  return static_cast<std::uint16_t>(std::stoi(uri.substr(uri.rfind(':') + 1)));
}

// Another client, served correctly while (or after) the hostile one does its worst.
inline void ExpectServed(RunningServer& server, const std::string& tag) {
  WsTestClient other;
  ASSERT_TRUE(other.connect(server.uri())) << tag;
  EXPECT_EQ(ParseReply(other.request(LoadRequest(PluginPath("zel_plugin_alpha"))).value_or("")),
            (Reply{"LoadModule", true, "Load module success"}))
      << tag;
  EXPECT_EQ(ParseReply(other.request(InvokeRequest("ok-text", "x", "after")).value_or("")),
            (Reply{"after", true, "zel_plugin_alpha:x"}))
      << tag;
}

// Reads frames until the close frame or the end; counts data frames and pongs on the way.
struct Drained {
  int texts = 0;
  int pongs = 0;
  int closeCode = -1;  // -1: no close frame arrived
};
inline Drained Drain(RawWsClient& client) {
  Drained drained;
  while (auto frame = client.readFrame()) {
    if (frame->opcode == kText) ++drained.texts;
    if (frame->opcode == kPong) ++drained.pongs;
    if (frame->opcode == kClose) {
      drained.closeCode = frame->closeCode();
      break;
    }
  }
  return drained;
}

// The server's end of a connection of this process whose peer is the given local port.
inline int ServerSideSocket(std::uint16_t clientPort) {
  DIR* fds = opendir("/proc/self/fd");
  if (!fds) return -1;
  int found = -1;
  while (dirent* entry = readdir(fds)) {
    const int fd = std::atoi(entry->d_name);
    sockaddr_in peer{};
    socklen_t size = sizeof peer;
    if (fd > 2 && getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
        peer.sin_family == AF_INET && ntohs(peer.sin_port) == clientPort) {
      found = fd;
      break;
    }
  }
  closedir(fds);
  return found;
}

}  // namespace servicetest
