// Bounds across connections: many clients together cannot take more than the service's
// share of memory or of connections, and a well-behaved client is still served.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "connection_limits.h"
#include "heap_in_use.h"
#include "hostile_kit.h"

namespace {

using servicetest::Drain;
using servicetest::ExpectServed;
using servicetest::InvokeRequest;
using servicetest::kClose;
using servicetest::kText;
using servicetest::LoadRequest;
using servicetest::ParseReply;
using servicetest::PluginPath;
using servicetest::PortOf;
using servicetest::RawWsClient;
using servicetest::Reply;
using servicetest::RunningServer;

constexpr int kTryAgainLater = 1013;

// Small bounds, so that a few connections reach them.
wsrelay::ServiceLimits SmallLimits() {
  wsrelay::ServiceLimits limits;
  limits.connections = 10;
  limits.connectionsPerOrigin = 3;
  limits.unfinishedInput = std::size_t{4} << 20;
  return limits;
}

// The start of a message of `length` bytes: its header and the first bytes of its payload.
std::string StartOfMessage(std::size_t length) {
  return RawWsClient::EncodeFrame(kText, std::string(length, 'x')).substr(0, 64 * 1024);
}

// A message of `length` bytes, which draws on the pool, gets its reply.
void ExpectALargeMessageServed(RunningServer& server, std::size_t length) {
  RawWsClient client;
  ASSERT_TRUE(client.connect(PortOf(server)));
  ASSERT_TRUE(client.sendFrame(kText, std::string(length, 'x')));
  const auto reply = client.readFrame();
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->opcode, kText);
}

TEST(SharedBounds, UnfinishedMessagesOverTheirBoundCloseTheConnectionThatWouldPassIt) {
  const wsrelay::ServiceLimits limits = SmallLimits();
  RunningServer server(limits);
  const std::size_t large = 900 * 1024;  // four fit in the bound, five do not
  std::vector<std::unique_ptr<RawWsClient>> holders;
  for (int i = 0; i < 4; ++i) {
    holders.push_back(std::make_unique<RawWsClient>());
    ASSERT_TRUE(holders.back()->connect(PortOf(server)));
    ASSERT_TRUE(holders.back()->sendRaw(StartOfMessage(large)));
  }
  {
    RawWsClient fifth;
    ASSERT_TRUE(fifth.connect(PortOf(server)));
    ASSERT_TRUE(fifth.sendRaw(StartOfMessage(large)));
    EXPECT_EQ(Drain(fifth).closeCode, kTryAgainLater);
  }
  // Ordinary requests are served however full the bound is.
  ExpectServed(server, "while unfinished messages fill their bound");
  // The connections within the bound were not touched: each finishes its message.
  for (auto& holder : holders) {
    const std::string whole = RawWsClient::EncodeFrame(kText, std::string(large, 'x'));
    ASSERT_TRUE(holder->sendRaw(whole.substr(64 * 1024)));
    const auto reply = holder->readFrame();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(ParseReply(reply->payload).response,
              "Invalid syntax, reason: Invalid message format");
  }
  holders.clear();
  // What they held is free again.
  ASSERT_TRUE(server.waitForHosted(0));
  ExpectALargeMessageServed(server, large);
}

// Unfinished messages that stall give their share of the pool back within the bound on their
// time: their connections are closed with 1008, and a large message is served again.
TEST(SharedBounds, StalledLargeMessagesAreDroppedInTimeAndFreeThePool) {
  wsrelay::ServiceLimits limits = SmallLimits();
  limits.unfinishedMessageMs = 400;
  RunningServer server(limits);
  const std::size_t large = 900 * 1024;  // four fill the bound
  std::vector<std::unique_ptr<RawWsClient>> holders;
  for (int i = 0; i < 4; ++i) {
    holders.push_back(std::make_unique<RawWsClient>());
    ASSERT_TRUE(holders.back()->connect(PortOf(server)));
    ASSERT_TRUE(holders.back()->sendRaw(StartOfMessage(large)));
  }
  const auto start = std::chrono::steady_clock::now();
  for (auto& holder : holders) EXPECT_EQ(Drain(*holder).closeCode, 1008);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, std::chrono::milliseconds(3 * limits.unfinishedMessageMs));
  // A message under the small bound is each connection's own and is not timed.
  RawWsClient small;
  ASSERT_TRUE(small.connect(PortOf(server)));
  const std::string request = InvokeRequest("x", "", "small");
  const std::string frame = RawWsClient::EncodeFrame(kText, request);
  ASSERT_TRUE(small.sendRaw(frame.substr(0, 10)));
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * limits.unfinishedMessageMs));
  ASSERT_TRUE(small.sendRaw(frame.substr(10)));
  const auto smallReply = small.readFrame();
  ASSERT_TRUE(smallReply.has_value());
  EXPECT_EQ(ParseReply(smallReply->payload),
            (Reply{"small", false, "Module have not been loaded"}));
  // The pool is free again: a large message is served.
  ExpectALargeMessageServed(server, large);
}

// Slow readers together: past the shared pool the connection whose reply would pass it is
// closed with 1013 after the replies already queued for it, though each stays well under its
// own bound; a client that reads is served meanwhile.
TEST(SharedBounds, UnsentOutputOfSlowReadersOverItsBoundClosesTheConnectionThatWouldPassIt) {
  wsrelay::ServiceLimits limits = SmallLimits();
  limits.unsentOutput = std::size_t{1} << 20;
  limits.smallOutput = std::size_t{64} << 10;
  RunningServer server(limits);
  // 3 MB of replies each, under a connection's own 4 MiB, and together more than the pool
  // and what the sockets' buffers take.
  const int requests = 30;
  std::vector<std::unique_ptr<RawWsClient>> readers;
  for (int r = 0; r < 3; ++r) {
    readers.push_back(std::make_unique<RawWsClient>(16 * 1024));
    RawWsClient& reader = *readers.back();
    ASSERT_TRUE(reader.connect(PortOf(server)));
    ASSERT_TRUE(reader.sendFrame(kText, LoadRequest(PluginPath("zel_plugin_alpha"))));
    for (int i = 0; i < requests; ++i) {
      ASSERT_TRUE(reader.sendFrame(kText, InvokeRequest("large", "102400", std::to_string(i))));
    }
  }
  ExpectServed(server, "while slow readers fill the pool");
  int refused = 0;
  for (auto& reader : readers) {
    // A reader the pool admitted gets every reply (the load's and the calls') and stays open.
    int texts = 0, closeCode = -1;
    while (texts < requests + 1) {
      const auto frame = reader->readFrame();
      if (!frame) break;
      if (frame->opcode == kText) ++texts;
      if (frame->opcode == kClose) {
        closeCode = frame->closeCode();
        break;
      }
    }
    EXPECT_NE(closeCode, 1008) << "a connection's own bound was reached";
    if (closeCode == kTryAgainLater) {
      ++refused;
      EXPECT_LT(texts, requests + 1);
    } else {
      EXPECT_EQ(texts, requests + 1) << "a reader was neither served nor closed";
    }
  }
  EXPECT_GE(refused, 1) << "the pool did not bound the slow readers together";
  ExpectServed(server, "after the slow readers");
}

// Bytes that the sockets of the service's port hold unsent, connections it has closed and
// whose last bytes the kernel still tries to deliver included (from the kernel's table).
std::size_t QueuedInSockets(std::uint16_t port) {
  std::ifstream table("/proc/net/tcp");
  std::size_t bytes = 0;
  for (std::string line; std::getline(table, line);) {
    unsigned localPort = 0;
    unsigned long tx = 0, rx = 0;
    if (std::sscanf(line.c_str(), " %*d: %*8x:%4x %*8x:%*4x %*2x %8lx:%8lx", &localPort, &tx,
                    &rx) == 3 &&
        localPort == port)
      bytes += tx;
  }
  return bytes;
}

// Many clients that never read, each asking for two replies near the size of its own bound:
// every reply counts from when it is queued until the client has taken its last byte (in the
// service's queue, being written, or in its socket), so that together they hold no more than
// the pool and each connection's allowance, however large each reply.
TEST(SharedBounds, RepliesOfSlowReadersCountUntilTakenAgainstTheBounds) {
  wsrelay::ServiceLimits limits;
  limits.unsentOutput = std::size_t{4} << 20;
  RunningServer server(limits);
  server.discardLogs();
  const int clients = 40;
  const std::string replyBytes = std::to_string(3 << 20);
  malloc_trim(0);
  const std::size_t before = testsupport::HeapBytesInUse();
  std::vector<std::unique_ptr<RawWsClient>> readers;
  for (int r = 0; r < clients; ++r) {
    readers.push_back(std::make_unique<RawWsClient>(16 * 1024));
    RawWsClient& reader = *readers.back();
    ASSERT_TRUE(reader.connect(PortOf(server)));
    ASSERT_TRUE(reader.sendFrame(kText, LoadRequest(PluginPath("zel_plugin_alpha"))));
    for (int i = 0; i < 2; ++i)
      ASSERT_TRUE(reader.sendFrame(kText, InvokeRequest("large", replyBytes, std::to_string(i))));
  }
  // What is held once the service has handled them all: building a reply swings the heap by
  // several times the reply's size, so the reading counts once two in a row agree.
  const auto reading = [&] {
    std::size_t bytes = testsupport::HeapBytesInUse();
    bytes = bytes > before ? bytes - before : 0;
    bytes += QueuedInSockets(PortOf(server));
    return bytes;
  };
  std::size_t held = reading();
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const std::size_t now = reading();
    const bool still = (now > held ? now - held : held - now) < (std::size_t{1} << 20);
    held = now;
    if (still && i >= 2) break;
  }
  // The pool, each connection's allowance, and the connections themselves.
  const std::size_t bound = limits.unsentOutput + clients * limits.smallOutput + (4u << 20);
  if (!testsupport::UnderAddressSanitizer()) {
    ASSERT_LT(held, bound) << "held " << (held >> 20) << " MiB";
  }
  // Each reader was served until the pool or its own bound closed it.
  int refusedByPool = 0;
  for (auto& reader : readers) {
    const int code = Drain(*reader).closeCode;
    EXPECT_TRUE(code == 1008 || code == kTryAgainLater) << code;
    refusedByPool += code == kTryAgainLater;
  }
  EXPECT_GT(refusedByPool, 0);
  ExpectServed(server, "after the slow readers");
}

TEST(SharedBounds, OneOriginTakesOnlyItsShareOfConnections) {
  const wsrelay::ServiceLimits limits = SmallLimits();
  RunningServer server(limits);
  const std::string page = "Origin: http://localhost:8000\r\n";
  std::vector<std::unique_ptr<RawWsClient>> pages;
  for (std::size_t i = 0; i < limits.connectionsPerOrigin; ++i) {
    pages.push_back(std::make_unique<RawWsClient>());
    ASSERT_TRUE(pages.back()->connect(PortOf(server), "/", page)) << i;
  }
  RawWsClient over;
  EXPECT_EQ(over.handshake(PortOf(server), RawWsClient::HandshakeRequest("/", page)).substr(0, 12),
            "HTTP/1.1 503");
  // Other origins, and programs without one (more than the share), are served.
  RawWsClient other;
  EXPECT_TRUE(other.connect(PortOf(server), "/", "Origin: http://127.0.0.1:9000\r\n"));
  std::vector<std::unique_ptr<RawWsClient>> programs;
  for (std::size_t i = 0; i < limits.connectionsPerOrigin; ++i) {
    programs.push_back(std::make_unique<RawWsClient>());
    ASSERT_TRUE(programs.back()->connect(PortOf(server))) << i;
  }
  ExpectServed(server, "while one origin holds its share");
  // A slot of the origin comes back when one of its connections ends.
  pages.pop_back();
  ASSERT_TRUE(server.waitForHosted(2 * limits.connectionsPerOrigin));
  RawWsClient back;
  EXPECT_TRUE(back.connect(PortOf(server), "/", page));
}

TEST(SharedBounds, PastTheConnectionBoundNewConnectionsWaitUntilOneEnds) {
  const wsrelay::ServiceLimits limits = SmallLimits();
  RunningServer server(limits);
  std::vector<std::unique_ptr<RawWsClient>> open;
  for (std::size_t i = 0; i < limits.connections; ++i) {
    open.push_back(std::make_unique<RawWsClient>());
    ASSERT_TRUE(open.back()->connect(
        PortOf(server), "/", "Origin: http://localhost:" + std::to_string(8000 + i) + "\r\n"))
        << i;
  }
  RawWsClient waiting;
  EXPECT_EQ(waiting.handshake(PortOf(server), RawWsClient::HandshakeRequest(), 1), "");
  open.pop_back();
  EXPECT_EQ(waiting.readResponseHead().substr(0, 12), "HTTP/1.1 101");
  open.clear();
  server.stop();
  EXPECT_NE(server.errorLog().find("every connection slot is taken"), std::string::npos)
      << server.errorLog();
}

// What the handshake may not bring: a body, by length or in chunks (memory held until the
// handshake ends, or bytes read as frames), or no protocol version (a pre-standard draft,
// whose messages the library reads without a size bound, or no WebSocket client at all).
// Each is refused with its status and one error line.
TEST(SharedBounds, HandshakesWithABodyOrWithoutAVersionAreRefused) {
  const std::string withoutVersion =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
  const std::string draft =
      "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: WebSocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key1: 4 @1  46546xW%0l 1 5\r\nSec-WebSocket-Key2: 12998 5 Y3 1  .P00\r\n"
      "\r\n^n:ds[4U";
  const struct {
    const char* name;
    std::string request;
    const char* status;
    const char* line;  // in the error log, once
  } cases[] = {
      {"a body",
       RawWsClient::HandshakeRequest("/", "Content-Length: 65536\r\n") + std::string(65536, 'b'),
       "HTTP/1.1 413", nullptr},
      {"a body in chunks",
       RawWsClient::HandshakeRequest("/", "Transfer-Encoding: chunked\r\n") +
           "5\r\nhello\r\n0\r\n\r\n",
       "HTTP/1.1 413", "whose handshake has a body (Transfer-Encoding)"},
      {"no version", withoutVersion, "HTTP/1.1 400", "without Sec-WebSocket-Version"},
      {"the old draft", draft, "HTTP/1.1 400", "without Sec-WebSocket-Version"},
  };
  for (const auto& c : cases) {
    RunningServer server;
    RawWsClient client;
    const std::string head = client.handshake(PortOf(server), c.request);
    EXPECT_EQ(head.substr(0, 12), c.status) << c.name << ": " << head;
    ExpectServed(server, c.name);
    server.stop();
    if (c.line) {
      const std::string errors = server.errorLog();
      const std::size_t at = errors.find(c.line);
      EXPECT_NE(at, std::string::npos) << c.name << ":\n" << errors;
      EXPECT_EQ(errors.find(c.line, at + 1), std::string::npos) << c.name << ":\n" << errors;
    }
  }
}

}  // namespace
