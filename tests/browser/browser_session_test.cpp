// End to end from a real browser: Debian's chromium, headless, opens the sample page from a
// loopback origin that this test serves; the page's script uses the browser's own WebSocket to
// have the real wsrelay program load AxCall and call a COM server registered per user in a
// private registry root. The test reads what the page got through the DevTools protocol.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>

#include "browser_test.h"
#include "fixture_ids.h"
#include "page_server.h"
#include "port_lock.h"
#include "relay_fixture.h"
#include "relay_request.h"
#include "reply_json.h"
#include "ws_test_client.h"

namespace browsertest {
namespace {

using namespace std::chrono_literals;
using servicetest::Reply;
using Clock = std::chrono::steady_clock;

std::string AxCallPath() { return LibraryPath("libaxcall.so"); }
std::string FixtureCall(const std::string& method) { return method + "|" + kComFixtureClsidText; }

class BrowserSession : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(lock_.held());
    ASSERT_EQ(relay_.registerForUser(LibraryPath(kComFixtureLibraryName)), 0)
        << relay_.registerLog();
    std::string why;
    ASSERT_TRUE(relay_.start(5s, &why)) << why;
  }

  testsupport::PortLock lock_;
  RelayUnderTest relay_;
};

TEST_F(BrowserSession, APageCallsTheComServerThroughTheRelayAndAxCall) {
  PageServer server("127.0.0.1", SamplePageFiles());
  const int repeat = 50;
  const std::string url = server.origin() + kSamplePage +
                          "?session=fixture&repeat=" + std::to_string(repeat) +
                          "&module=" + UrlEncode(AxCallPath());
  std::string why;
  const auto outcome = RunPage(url, &why);
  ASSERT_TRUE(outcome) << why;
  ASSERT_TRUE(outcome->connected) << outcome->error;
  EXPECT_EQ(outcome->error, "");

  const std::string euro = "h\xc3\xa9llo \xe2\x82\xac";
  // The two refused calls show as failed, as the page meant them to; the session is done.
  const struct {
    const char* step;
    Reply reply;
  } expected[] = {
      {"load", {"LoadModule", true, "Load module success"}},
      {"echo-integer", {"1", true, "-42"}},
      {"echo-text", {"2", true, euro}},  // UTF-8 from the page's script to the COM method and back
      {"concat", {"3", true, "1,2,3"}},
      {"no-such-method", {"4", false, "[ " + FixtureCall("NoSuchMethod") + " ] function faild."}},
      {"bad-param", {"5", false, "[ " + FixtureCall("EchoI4") + " ] function faild."}},
  };
  ASSERT_EQ(outcome->steps.size(), std::size(expected));
  for (const auto& e : expected) {
    const PageStep* step = outcome->step(e.step);
    ASSERT_NE(step, nullptr) << e.step;
    EXPECT_EQ(step->error, "") << e.step;
    EXPECT_EQ(step->reply, std::optional<Reply>(e.reply)) << e.step;
    EXPECT_EQ(step->failure.empty(), e.reply.result) << e.step << ": " << step->failure;
    EXPECT_EQ(step->expected, !e.reply.result) << e.step;
  }
  EXPECT_EQ(outcome->status.rfind("done: 6 steps, 2 of them failed as expected", 0), 0u)
      << outcome->status;

  // The timed calls: every reply right, and the same calls from a plain client for comparison.
  const PageTiming* shortReply = outcome->timing("short-reply");
  const PageTiming* dataSized = outcome->timing("data-area-sized-reply");
  ASSERT_NE(shortReply, nullptr);
  ASSERT_NE(dataSized, nullptr);
  EXPECT_EQ(shortReply->first.response, "-268435455");
  ASSERT_GT(dataSized->param.size(), 4u);
  const std::string dataText = dataSized->param.substr(2, dataSized->param.size() - 4);  // ["…"]
  EXPECT_EQ(dataText.size(), 10924u);  // 8192 bytes in base64
  EXPECT_EQ(dataSized->first.response, dataText);

  servicetest::WsTestClient plain;
  ASSERT_TRUE(plain.connect("ws://127.0.0.1:7321/"));
  ASSERT_TRUE(plain.request(servicetest::LoadRequest(AxCallPath())));
  for (const PageTiming* timing : {shortReply, dataSized}) {
    EXPECT_EQ(timing->calls, repeat) << timing->name;
    EXPECT_EQ(timing->failed, 0) << timing->name;
    EXPECT_TRUE(timing->first.result) << timing->name;
    const auto plainMs = PlainClientMsPerCall(
        plain, axcall::testkit::InvokeRequest("t", timing->method, timing->param), repeat);
    ASSERT_TRUE(plainMs) << timing->name << ": the plain client's call failed";
    // Reported, not asserted: times depend on the machine.
    std::cout << "[ timing   ] " << timing->name << ": browser " << timing->msPerCall
              << " ms per call, plain WebSocket client " << *plainMs << " ms per call (" << repeat
              << " calls each)" << std::endl;
    RecordProperty(timing->name + "_browser_ms", std::to_string(timing->msPerCall));
    RecordProperty(timing->name + "_plain_client_ms", std::to_string(*plainMs));
  }
  EXPECT_TRUE(plain.close());
  EXPECT_EQ(relay_.errorLog().find("refused"), std::string::npos) << relay_.errorLog();
}

TEST_F(BrowserSession, APageFromAnOriginNotAllowedCannotConnect) {
  PageServer server("127.0.0.2", SamplePageFiles());
  const std::string url =
      server.origin() + kSamplePage + "?session=fixture&module=" + UrlEncode(AxCallPath());
  std::string why;
  const auto outcome = RunPage(url, &why);
  ASSERT_TRUE(outcome) << why;
  EXPECT_FALSE(outcome->connected);
  EXPECT_NE(outcome->error, "");
  EXPECT_TRUE(outcome->steps.empty());

  // Stopped, the program has written every line it will write.
  relay_.stop();
  const std::string refusal = "refused a connection from origin " + server.origin();
  std::istringstream lines(relay_.errorLog());
  int refusals = 0, matching = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.find("refused a connection") != std::string::npos) ++refusals;
    if (line.size() >= refusal.size() &&
        line.compare(line.size() - refusal.size(), refusal.size(), refusal) == 0)
      ++matching;
  }
  EXPECT_EQ(refusals, 1) << relay_.errorLog();
  EXPECT_EQ(matching, 1) << relay_.errorLog();
  // The page itself was served: the browser did get that far.
  bool pageServed = false;
  for (const auto& request : server.requests())
    pageServed = pageServed || request.rfind(std::string("GET ") + kSamplePage + "?", 0) == 0;
  EXPECT_TRUE(pageServed);
}

}  // namespace
}  // namespace browsertest
