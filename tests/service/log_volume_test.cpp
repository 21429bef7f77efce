// The logs grow per connection, not per frame or message: a relay left running under
// ordinary use, or driven by a client that floods it, must not fill the disk.
#include <gtest/gtest.h>

#include <sstream>

#include "hostile_kit.h"
#include "log_fold.h"

namespace {

using namespace servicetest;

int LinesOf(const std::string& text) {
  std::istringstream lines(text);
  int count = 0;
  for (std::string line; std::getline(lines, line);) ++count;
  return count;
}

// A connection writes a line when it opens and when it ends, and when it goes wrong the first
// few lines of each kind and then their count; none of that grows with the frames it sends.
constexpr int kLinesPerConnection = 12;

TEST(LogVolume, ThousandsOfCallsWriteLinesOnlyWhenTheConnectionOpensAndEnds) {
  RunningServer server;
  {
    WsTestClient client;
    ASSERT_TRUE(client.connect(server.uri()));
    ASSERT_TRUE(ParseReply(client.request(LoadRequest(PluginPath("zel_plugin_alpha"))).value_or(""))
                    .result);
    for (int i = 0; i < 2000; ++i) client.sendText(InvokeRequest("ok-text", "x", "c"));
    for (int i = 0; i < 2000; ++i)
      ASSERT_EQ(ParseReply(client.receive().value_or("")),
                (Reply{"c", true, "zel_plugin_alpha:x"}));
    ASSERT_TRUE(client.close());
  }
  ASSERT_TRUE(server.waitForHosted(0));
  server.stop();
  EXPECT_EQ(LinesOf(server.accessLog()), 2) << server.accessLog().substr(0, 2000);
  EXPECT_EQ(LinesOf(server.errorLog()), 0) << server.errorLog().substr(0, 2000);
}

// Each client floods in its own way and then leaves; the log holds a few lines for it.
TEST(LogVolume, FloodsOfFramesWriteAFewLinesAndACount) {
  RunningServer server;
  const std::string pingPayload(16, 'p');
  const std::string smallRequest = InvokeRequest("ok-none", "", "s");
  struct Flood {
    const char* name;
    void (*run)(RawWsClient&, const std::string& ping, const std::string& request);
  };
  const Flood floods[] = {
      {"pings from a client that reads",
       [](RawWsClient& c, const std::string& ping, const std::string&) {
         for (int i = 0; i < 20000; ++i) ASSERT_TRUE(c.sendFrame(kPing, ping));
         ASSERT_TRUE(c.sendFrame(kText, InvokeRequest("x", "", "last")));
         while (auto frame = c.readFrame()) {
           if (frame->opcode == kText) break;
         }
       }},
      {"small frames and pings from a client that does not read, past its close",
       [](RawWsClient& c, const std::string& ping, const std::string& request) {
         ASSERT_TRUE(c.sendFrame(kText, LoadRequest(PluginPath("zel_plugin_alpha"))));
         // Replies over the bound of unsent output: the service closes the connection, and
         // every frame after that arrives while it is closing.
         for (int i = 0; i < 120; ++i)
           ASSERT_TRUE(c.sendFrame(kText, InvokeRequest("large", "102400", "l")));
         for (int i = 0; i < 20000; ++i) {
           ASSERT_TRUE(c.sendFrame(kText, request));
           ASSERT_TRUE(c.sendFrame(kPing, ping));
         }
       }},
  };
  for (const Flood& flood : floods) {
    RawWsClient client(16 * 1024);
    ASSERT_TRUE(client.connect(PortOf(server))) << flood.name;
    flood.run(client, pingPayload, smallRequest);
  }
  ASSERT_TRUE(server.waitForHosted(0));
  ExpectServed(server, "after the floods");
  ASSERT_TRUE(server.waitForHosted(0));
  server.stop();
  const std::string logs = server.accessLog() + server.errorLog();
  EXPECT_LE(LinesOf(logs), 3 * kLinesPerConnection) << logs.substr(0, 4000);
  EXPECT_NE(server.errorLog().find("more like it)"), std::string::npos)
      << "the lines held back are counted:\n"
      << server.errorLog();
}

// A page that reconnects in a loop, served or refused for its origin: its lines fold across
// connections, a few written and then one count per kind, not a line pair per connection.
TEST(LogVolume, AReconnectLoopWritesAFewLinesAndACountPerKind) {
  RunningServer server;
  const int visits = 60;
  for (int i = 0; i < visits; ++i) {
    RawWsClient served;
    ASSERT_TRUE(served.connect(PortOf(server), "/loop", "Origin: http://localhost:8000\r\n"));
    ASSERT_TRUE(served.sendFrame(kClose, "\x03\xe8"));
    Drain(served);
    RawWsClient refused;
    EXPECT_FALSE(refused.connect(PortOf(server), "/loop", "Origin: http://elsewhere.example\r\n"));
  }
  ASSERT_TRUE(server.waitForHosted(0));
  server.stop();
  const std::string logs = server.accessLog() + server.errorLog();
  // Five kinds (opens, ends, the refusal, and the library's fail and error lines for it), each
  // its first few lines and a count.
  EXPECT_LE(LinesOf(logs), 5 * (wsrelay::LogFold::kFirstFew + 1)) << logs.substr(0, 4000);
  EXPECT_NE(server.errorLog().find("refused a connection from origin http://elsewhere.example"),
            std::string::npos)
      << server.errorLog();
  EXPECT_NE(logs.find("more like it)"), std::string::npos) << logs.substr(0, 4000);
}

}  // namespace
