// Clients that misbehave on purpose: each sends its hostile input, and the service must
// still answer another client correctly; where memory is at stake, the hostile connection
// is closed at its bound.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "connection_limits.h"
#include "hostile_kit.h"
#include "log_text.h"
#include "temp_root.h"

namespace {

using servicetest::Drain;
using servicetest::Drained;
using servicetest::ExpectServed;
using servicetest::InvokeRequest;
using servicetest::kBinary;
using servicetest::kClose;
using servicetest::kContinuation;
using servicetest::kPing;
using servicetest::kPong;
using servicetest::kText;
using servicetest::LoadRequest;
using servicetest::ParseReply;
using servicetest::PluginPath;
using servicetest::PortOf;
using servicetest::RawWsClient;
using servicetest::Reply;
using servicetest::RunningServer;
using servicetest::ServerSideSocket;
using servicetest::WsTestClient;

TEST(HostileClient, MessagesOverTheSizeBoundCloseTheConnectionWith1009) {
  RunningServer server;
  const std::size_t bound = wsrelay::kMaxMessageSize;
  // A message of exactly the bound is still served.
  {
    RawWsClient client;
    ASSERT_TRUE(client.connect(PortOf(server)));
    const std::string head = R"({"MsgId":")";
    const std::string tail = R"("})";
    const std::string filler(bound - head.size() - tail.size(), 'i');
    ASSERT_TRUE(client.sendFrame(kText, head + filler + tail));
    const auto reply = client.readFrame();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(ParseReply(reply->payload).response,
              "Invalid syntax, reason: not find operation(Module or Method)");
  }
  // Each is refused on the length its frame header announces; only the start of the payload
  // is sent, as the service reads no further.
  const auto start = [](int opcode, std::size_t length, bool fin) {
    return RawWsClient::EncodeFrame(opcode, std::string(length, 'x'), fin).substr(0, 4096);
  };
  const std::pair<const char*, std::string> cases[] = {
      {"one byte over the bound", start(kText, bound + 1, true)},
      {"32 MB", start(kBinary, 32000000, true)},
      {"fragments adding up to more",
       RawWsClient::EncodeFrame(kText, std::string(bound / 2 + 1, 'x'), false) +
           start(kContinuation, bound / 2, true)},
  };
  for (const auto& [name, bytes] : cases) {
    RawWsClient client;
    ASSERT_TRUE(client.connect(PortOf(server))) << name;
    ASSERT_TRUE(client.sendRaw(bytes)) << name;
    EXPECT_EQ(Drain(client).closeCode, 1009) << name;
  }
  ExpectServed(server, "after oversized messages");
}

TEST(HostileClient, UnreadRepliesCloseTheConnectionAtItsBoundWith1008) {
  RunningServer server;
  RawWsClient hostile(16 * 1024);
  ASSERT_TRUE(hostile.connect(PortOf(server)));
  ASSERT_TRUE(hostile.sendFrame(kText, LoadRequest(PluginPath("zel_plugin_alpha"))));
  // 12 MB of replies to small requests, well over what the bound and the sockets' buffers
  // hold together. (The requests are small so that the service has read them all when it
  // drops the connection: data left unread would reset it before the close frame arrives.)
  const int requests = 120;
  for (int i = 0; i < requests; ++i) {
    ASSERT_TRUE(hostile.sendFrame(kText, InvokeRequest("large", "102400", std::to_string(i))));
  }
  ExpectServed(server, "while a client does not read");
  // The client reads only after longer than a close handshake usually waits (5 s): it still
  // gets the queued replies and then the close frame, not just the end of the stream.
  std::this_thread::sleep_for(std::chrono::milliseconds(6000));
  const Drained drained = Drain(hostile);
  EXPECT_EQ(drained.closeCode, 1008) << drained.texts << " replies";
  EXPECT_LT(drained.texts, requests) << "replies were queued without a bound";
  ExpectServed(server, "after the connection was closed");
}

TEST(HostileClient, PingsOfAClientThatDoesNotReadDoNotQueueWithoutBound) {
  RunningServer server;
  RawWsClient hostile(8 * 1024);
  ASSERT_TRUE(hostile.connect(PortOf(server)));
  const int pings = 200000;  // 25 MB of pongs
  const std::string payload(125, 'p');
  int sent = 0;
  for (; sent < pings; ++sent) {
    if (!hostile.sendFrame(kPing, payload)) break;
  }
  ExpectServed(server, "while a client sends pings and does not read");
  hostile.sendFrame(kText, InvokeRequest("x", "", "last"));
  // Pongs stop once the socket and the bound are full: the connection is then closed, or
  // the request after the pings is answered if the pongs were left out instead.
  int pongs = 0;
  bool closedAtBound = false, answered = false;
  while (auto frame = hostile.readFrame()) {
    if (frame->opcode == kPong) ++pongs;
    if (frame->opcode == kClose) {
      closedAtBound = frame->closeCode() == 1008;
      break;
    }
    if (frame->opcode == kText) {
      answered = ParseReply(frame->payload) == Reply{"last", false, "Module have not been loaded"};
      break;
    }
  }
  // A slow run may pass the close handshake's time-out before it reads: the service has
  // then dropped the connection, close frame and all.
  EXPECT_TRUE(closedAtBound || answered || server.waitForHosted(0));
  EXPECT_GT(pongs, 0);
  EXPECT_LT(pongs, sent / 2) << "pongs were queued for a client that did not read";
  ExpectServed(server, "after the pings");
}

TEST(HostileClient, ModulesThatAreNotRegularFilesAreRefusedUnopened) {
  testsupport::TempDir dir;
  const std::string fifo = dir.path() + "/plugin.so";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  RunningServer server;
  WsTestClient hostile;
  ASSERT_TRUE(hostile.connect(server.uri()));
  const Reply notALibrary{"LoadModule", false,
                          "Load Module error, can't find module.Error code: 193"};
  for (const std::string& module : {fifo, std::string("/dev/stdin"), std::string("/dev/zero")}) {
    const auto reply = hostile.request(LoadRequest(module));
    // Lets a loader that did open the FIFO go on, so that a failure here ends the test.
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) close(writer);
    EXPECT_EQ(ParseReply(reply.value_or("")), notALibrary) << module;
  }
  ExpectServed(server, "after special files as modules");
}

TEST(HostileClient, ClientTextsReachTheLogsEscapedAndCut) {
  RunningServer server;
  const std::string rlo = "\xe2\x80\xae";  // right-to-left override
  {
    RawWsClient client;
    ASSERT_TRUE(client.connect(PortOf(server), "/p\x1b[31m\x7f" + rlo,
                               "User-Agent: agent\x1b]0;title\x07\xc2\x9b"
                               "2J\xe2\x81\xa6\r\n"));
    std::string close =
        "\x03\xe8"
        "bye\n[2031-01-01 00:00:00] [connect] forged";
    ASSERT_TRUE(client.sendFrame(kClose, close));
    Drain(client);
  }
  {
    // Refused for its origin, whose text reaches the error log.
    RawWsClient client;
    EXPECT_FALSE(
        client.connect(PortOf(server), "/", "Origin: http://evil\x1b[2J" + rlo + "gpj.exe\r\n"));
  }
  {
    RawWsClient client;
    ASSERT_TRUE(
        client.connect(PortOf(server), "/long", "User-Agent: " + std::string(8000, 'u') + "\r\n"));
  }
  ExpectServed(server, "after texts with control characters");
  server.stop();
  const std::string logs = server.accessLog() + server.errorLog();
  std::istringstream lines(logs);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_NE(line.rfind("[2031-01-01", 0), 0u) << "a forged line: " << line;
    for (unsigned char c : line) {
      EXPECT_TRUE(c >= 0x20 && c != 0x7F) << "raw control byte " << int(c) << " in: " << line;
    }
    for (const char* raw : {"\xc2\x9b", "\xe2\x80\xae", "\xe2\x81\xa6"})
      EXPECT_EQ(line.find(raw), std::string::npos) << line;
    EXPECT_LT(line.size(), wsrelay::kMaxLogText + 100) << line.substr(0, 200);
  }
  EXPECT_NE(logs.find("/p\\x1b[31m\\x7f\\xe2\\x80\\xae"), std::string::npos) << logs;
  EXPECT_NE(logs.find("agent\\x1b]0;title\\x07\\xc2\\x9b2J\\xe2\\x81\\xa6"), std::string::npos)
      << logs;
  EXPECT_NE(logs.find("bye\\x0a[2031-01-01 00:00:00] [connect] forged"), std::string::npos) << logs;
  EXPECT_NE(logs.find("refused a connection from origin http://evil\\x1b[2J\\xe2\\x80\\xaegpj.exe"),
            std::string::npos)
      << logs;
  EXPECT_NE(logs.find(std::string(100, 'u') + "..."), std::string::npos) << "a long line is cut";
}

TEST(HostileClient, AcceptedConnectionsProbeForVanishedPeers) {
  RunningServer server;
  RawWsClient client;
  ASSERT_TRUE(client.connect(PortOf(server)));
  const int fd = ServerSideSocket(client.localPort());
  ASSERT_GE(fd, 0);
  const auto option = [fd](int level, int name) {
    int value = -1;
    socklen_t size = sizeof value;
    return getsockopt(fd, level, name, &value, &size) == 0 ? value : -1;
  };
  EXPECT_EQ(option(SOL_SOCKET, SO_KEEPALIVE), 1);
  // Found out in minutes, not the system's default two hours.
  const int reaped = option(IPPROTO_TCP, TCP_KEEPIDLE) +
                     option(IPPROTO_TCP, TCP_KEEPINTVL) * option(IPPROTO_TCP, TCP_KEEPCNT);
  EXPECT_GT(reaped, 0);
  EXPECT_LE(reaped, 300);
}

int CountOf(const std::string& text, const std::string& part) {
  int count = 0;
  for (std::size_t pos = 0; (pos = text.find(part, pos)) != std::string::npos; ++pos) ++count;
  return count;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The server in a child process whose descriptor limit leaves room for a few connections.
// Writes its error log to errorPath and its port to portPipe; serves until stopPipe closes.
[[noreturn]] void ServeWithFewDescriptors(const std::string& errorPath, int portPipe,
                                          int stopPipe) {
  std::ofstream errors(errorPath);
  std::ostringstream access;
  int code = 0;
  {
    auto server = std::make_unique<wsrelay::VTWebSocketServer>("127.0.0.1", "0");
    server->init();
    server->setLogStreamsForTesting(&access, &errors);
    if (!server->open()) _exit(3);
    const std::uint16_t port = server->localPort();
    std::thread loop([&] { server->serve(); });
    int highest = 0;
    if (DIR* fds = opendir("/proc/self/fd")) {
      while (dirent* entry = readdir(fds)) highest = std::max(highest, std::atoi(entry->d_name));
      closedir(fds);
    }
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(highest + 1 + 4);
    if (setrlimit(RLIMIT_NOFILE, &limit) != 0) code = 4;
    // Unused numbers below the limit are taken too, all but four.
    std::vector<int> fillers;
    for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers.push_back(fd);
    for (int i = 0; i < 4 && !fillers.empty(); ++i) {
      close(fillers.back());
      fillers.pop_back();
    }
    if (write(portPipe, &port, sizeof port) != sizeof port) code = 5;
    char byte;
    while (read(stopPipe, &byte, 1) > 0) {
    }
    server->stop();
    loop.join();
  }
  errors.flush();
  _exit(code);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(HostileClient, RunningOutOfDescriptorsPausesAcceptingWithOneLinePerEpisode) {
  // The sanitizers' runtime opens descriptors for its own checks of our calls, and reports
  // false faults when there are none to be had.
  if (kSanitized) GTEST_SKIP() << "needs descriptors that the sanitizer runtime takes";
  testsupport::TempDir dir;
  const std::string errorPath = dir.path() + "/errors.log";
  int portPipe[2], stopPipe[2];
  ASSERT_EQ(pipe2(portPipe, O_CLOEXEC), 0);
  ASSERT_EQ(pipe2(stopPipe, O_CLOEXEC), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(portPipe[0]);
    close(stopPipe[1]);
    ServeWithFewDescriptors(errorPath, portPipe[1], stopPipe[0]);
  }
  close(portPipe[1]);
  close(stopPipe[0]);
  std::uint16_t port = 0;
  ASSERT_EQ(read(portPipe[0], &port, sizeof port), static_cast<ssize_t>(sizeof port));
  close(portPipe[0]);
  const std::string uri = "ws://127.0.0.1:" + std::to_string(port) + "/";
  const std::string episode = "cannot accept connections";

  for (int round = 1; round <= 2; ++round) {
    // Many more connections than descriptors; they wait in the listen queue.
    std::vector<int> sockets;
    for (int i = 0; i < 40; ++i) {
      const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_port = htons(port);
      address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
      sockets.push_back(fd);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (CountOf(ReadAll(errorPath), episode) < round &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(CountOf(ReadAll(errorPath), episode), round) << ReadAll(errorPath);
    for (int fd : sockets) close(fd);
    // Descriptors come back as those connections end: a new client is served again.
    WsTestClient client;
    ASSERT_TRUE(client.connect(uri)) << round;
    EXPECT_EQ(ParseReply(client.request(InvokeRequest("x", "", "r")).value_or("")),
              (Reply{"r", false, "Module have not been loaded"}));
  }
  close(stopPipe[1]);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  const std::string errors = ReadAll(errorPath);
  EXPECT_EQ(CountOf(errors, episode), 2) << errors;
  EXPECT_EQ(CountOf(errors, "accept"), 2) << "the error log was flooded:\n"
                                          << errors.substr(0, 2000);
}

}  // namespace
