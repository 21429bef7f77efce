// Who may connect: only programs of the relay's own user. A client of another user is refused
// at the handshake, whatever it would have asked the relay to load.
#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "hostile_kit.h"
#include "peer_owner.h"

namespace {

using servicetest::ExpectServed;
using servicetest::PortOf;
using servicetest::RawWsClient;
using servicetest::RunningServer;

constexpr uid_t kNobody = 65534;

// Closes a descriptor when it goes.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) close(fd);
  }
};

// A child that has become uid and gid 65534 makes the opening handshake `attempts` times; the
// first 12 bytes of each response (the status) come back through a pipe. After the fork the
// child makes system calls only: the server's thread may hold the allocator's locks.
std::string HandshakesOfAnotherUser(std::uint16_t port, int attempts, int& exitStatus) {
  const std::string request = RawWsClient::HandshakeRequest();
  int channel[2];
  if (pipe(channel) != 0) return "";
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    for (int i = 0; i < attempts; ++i) {
      const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in relay{};
      relay.sin_family = AF_INET;
      relay.sin_port = htons(port);
      relay.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      timeval bound{10, 0};
      setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
      if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&relay), sizeof relay) != 0) _exit(3);
      if (write(s, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
        _exit(4);
      char status[12];
      std::size_t got = 0;
      while (got < sizeof status) {
        const ssize_t n = read(s, status + got, sizeof status - got);
        if (n <= 0) _exit(5);
        got += static_cast<std::size_t>(n);
      }
      if (write(channel[1], status, sizeof status) != static_cast<ssize_t>(sizeof status)) _exit(6);
      close(s);
    }
    _exit(0);
  }
  close(channel[1]);
  std::string statuses;
  char buffer[256];
  ssize_t n;
  while ((n = read(channel[0], buffer, sizeof buffer)) > 0) statuses.append(buffer, n);
  close(channel[0]);
  int status = 0;
  waitpid(child, &status, 0);
  exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return statuses;
}

TEST(PeerUser, AnotherUsersProgramIsRefusedWith403AndTheRelaysOwnUserIsServed) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a client as another user (uid 65534)";
  RunningServer server;
  constexpr int kAttempts = 8;
  int exitStatus = -1;
  const std::string statuses = HandshakesOfAnotherUser(PortOf(server), kAttempts, exitStatus);
  EXPECT_EQ(exitStatus, 0) << "the client of uid 65534 failed on its way";
  std::string expected;
  for (int i = 0; i < kAttempts; ++i) expected += "HTTP/1.1 403";
  EXPECT_EQ(statuses, expected);
  EXPECT_TRUE(server.waitForHosted(0));
  ExpectServed(server, "the relay's own user");
  server.stop();

  // One error line per refusal names the uid, written through the error log like the other
  // refusals of a handshake, so its repeats are folded with theirs.
  const std::string line =
      "refused a connection from uid 65534: only the relay's own user (uid 0) may connect";
  std::istringstream log(server.errorLog());
  int written = 0;
  for (std::string l; std::getline(log, l);)
    if (l.size() >= line.size() && l.compare(l.size() - line.size(), line.size(), line) == 0)
      ++written;
  EXPECT_GE(written, 1) << server.errorLog();
  EXPECT_LE(written, kAttempts) << server.errorLog();
}

// Both ways of asking the kernel find the owner of a loopback peer; a pair of ends with no
// socket behind it has no owner, which refuses the connection.
TEST(PeerUser, TheKernelTellsTheOwnerOfALoopbackPeerBothWays) {
  Fd listener{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(bind(listener.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener.fd, 1), 0);
  ASSERT_EQ(getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  Fd client{socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
  ASSERT_EQ(connect(client.fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  Fd accepted{accept(listener.fd, nullptr, nullptr)};
  ASSERT_GE(accepted.fd, 0);

  const auto endOf = [](int fd, bool peer) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    EXPECT_EQ(peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&a), &n)
                   : getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n),
              0);
    wsrelay::SocketEnd end;
    std::memcpy(end.address.data(), &a.sin_addr, 4);
    end.port = ntohs(a.sin_port);
    return end;
  };
  const wsrelay::SocketEnd ours = endOf(accepted.fd, false), theirs = endOf(accepted.fd, true);
  for (const auto& owner :
       {wsrelay::PeerOwnerBySocketDiagnostics(ours, theirs),
        wsrelay::PeerOwnerByProcTables(ours, theirs), wsrelay::FindPeerOwner(ours, theirs)}) {
    EXPECT_TRUE(owner.known) << owner.why;
    EXPECT_EQ(owner.uid, geteuid());
  }
  wsrelay::SocketEnd nobody = theirs;
  nobody.port = static_cast<std::uint16_t>(theirs.port == 65535 ? 1 : theirs.port + 1);
  const wsrelay::PeerOwner none = wsrelay::FindPeerOwner(ours, nobody);
  EXPECT_FALSE(none.known);
  EXPECT_NE(none.why, "");
}

}  // namespace
