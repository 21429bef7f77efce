// The key session from a real browser: the sample page, in Debian's chromium, has the real
// wsrelay load AxCall and drives ZelCtl (registered per user in a private registry root)
// against a simulated key in a reader of the machine's test pcscd: open, PINs, data area,
// random numbers, an RSA pair, a signature and its check, the update key, an update packet
// applied, close. Each reply is checked; the browser's time per call is reported next to the
// same calls from the plain WebSocket client.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <regex>
#include <string>
#include <vector>

#include "browser_test.h"
#include "keysim/simulated_key.h"
#include "page_server.h"
#include "pcsc_support.h"
#include "port_lock.h"
#include "relay_fixture.h"
#include "relay_request.h"
#include "reply_json.h"

namespace browsertest {
namespace {

using namespace std::chrono_literals;

const std::string kZelCtl = "{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}";

// The n-th element of a JSON array text of the page's request, as text.
std::string Argument(const std::string& param, std::size_t n) {
  rapidjson::Document d;
  d.Parse(param.c_str());
  if (d.HasParseError() || !d.IsArray() || d.Size() <= n) return "<missing>";
  const auto& v = d[static_cast<rapidjson::SizeType>(n)];
  if (v.IsString()) return v.GetString();
  if (v.IsUint64()) return std::to_string(v.GetUint64());
  return "<not text>";
}

bool Matches(const std::string& text, const char* pattern) {
  return std::regex_match(text, std::regex(pattern));
}

class BrowserKeySession : public BrowserTest {
 protected:
  void SetUp() override {
    BrowserTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(portLock_.held());
    ASSERT_EQ(relay_.registerForUser(LibraryPath("libzelctl.so")), 0) << relay_.registerLog();
    card_ = std::make_unique<keysim::testkit::ScopedCard>(
        std::make_shared<keysim::SimulatedKey>(config_), keysim::testkit::kZelReader0);
    std::string why;
    ASSERT_TRUE(relay_.start(5s, &why)) << why;
  }

  const keysim::KeyConfig config_;        // a fresh key with its factory PINs
  keysim::testkit::PcscdLock pcscdLock_;  // first: the order every test takes the two locks in
  testsupport::PortLock portLock_;
  RelayUnderTest relay_;
  std::unique_ptr<keysim::testkit::ScopedCard> card_;
};

// The address as the README gives it, without PINs: the page takes the form's defaults,
// which are the simulated key's factory PINs.
TEST_F(BrowserKeySession, APageRunsAKeySessionThroughZelCtl) {
  PageServer server("127.0.0.1", SamplePageFiles());
  const int repeat = 20;
  const std::string url = server.origin() + kSamplePage +
                          "?session=key&repeat=" + std::to_string(repeat) +
                          "&module=" + UrlEncode(LibraryPath("libaxcall.so"));
  std::string why;
  const auto outcome = RunPage(url, &why);
  ASSERT_TRUE(outcome) << why;
  ASSERT_TRUE(outcome->connected) << outcome->error;
  EXPECT_EQ(outcome->error, "");
  EXPECT_EQ(outcome->status.rfind("done: 23 steps, 2 timed calls", 0), 0u) << outcome->status;
  for (const PageStep& step : outcome->steps) EXPECT_EQ(step.failure, "") << step.name;

  const auto response = [&](const char* name) -> std::string {
    const PageStep* step = outcome->step(name);
    if (!step || !step->reply) return "<no reply to " + std::string(name) + ">";
    EXPECT_TRUE(step->reply->result) << name;
    return step->reply->response;
  };
  const auto param = [&](const char* name) {
    const PageStep* step = outcome->step(name);
    return step ? step->param : std::string();
  };

  EXPECT_EQ(Argument(param("verify-user-pin"), 2), config_.userPin);
  EXPECT_EQ(Argument(param("verify-admin-pin"), 2), config_.adminPin);

  EXPECT_TRUE(Matches(response("enum"), "[1-9][0-9]?"));
  const std::string handleText = response("open");
  ASSERT_TRUE(Matches(handleText, "-?[0-9]+")) << handleText;
  const auto handle = static_cast<std::uint32_t>(std::stoll(handleText));
  EXPECT_TRUE(handle != 0 && handle < 0xF0000000u) << "not a handle: " << handleText;

  // Steps whose reply is the status 0.
  for (const char* name :
       {"verify-user-pin", "write-data", "verify-admin-pin", "create-rsa-file", "generate-rsa",
        "set-update-key", "create-data-file", "apply-update-packet", "close"})
    EXPECT_EQ(response(name), "0") << name;

  EXPECT_EQ(response("read-data"), Argument(param("write-data"), 2));
  EXPECT_TRUE(Matches(response("random"), "[0-9A-F]{32}")) << response("random");
  EXPECT_EQ(response("rsa-public-key").size(), 352u);   // a 264-byte record
  EXPECT_EQ(response("rsa-private-key").size(), 696u);  // a 520-byte record
  const std::string block = Argument(param("sign"), 4);
  const std::string signature = response("sign");
  EXPECT_EQ(signature.size(), 172u);  // 128 bytes
  EXPECT_NE(signature, block);
  EXPECT_EQ(response("check-signature"), block);  // the public operation undoes the private one
  EXPECT_TRUE(Matches(response("hardware-id"), "[0-9A-F]{16}")) << response("hardware-id");
  EXPECT_EQ(response("make-update-packet").size(), 1368u);  // one 1024-byte packet
  EXPECT_EQ(response("read-updated-file"), Argument(param("make-update-packet"), 6));

  // Times per call, against the plain WebSocket client on a handle of its own.
  servicetest::WsTestClient plain;
  ASSERT_TRUE(plain.connect("ws://127.0.0.1:7321/"));
  ASSERT_TRUE(plain.request(servicetest::LoadRequest(LibraryPath("libaxcall.so"))));
  using axcall::testkit::InvokeRequest;
  ASSERT_TRUE(plain.request(InvokeRequest("e", "Zel_Enum|" + kZelCtl, "{}")));
  const auto opened = plain.request(InvokeRequest("o", "Zel_Open|" + kZelCtl, "[0]"));
  ASSERT_TRUE(opened);
  const std::string plainHandle = servicetest::ParseReply(*opened).response;
  const struct {
    const char* timing;
    std::string method;
    std::string param;
    std::size_t replySize;
  } timed[] = {
      {"Zel_GenRandom", "Zel_GenRandom", "[" + plainHandle + ",16]", 32},
      {"Zel_ReadData-8192", "Zel_ReadData", "[" + plainHandle + ",0,8192]", 10924},
  };
  for (const auto& t : timed) {
    const PageTiming* timing = outcome->timing(t.timing);
    ASSERT_NE(timing, nullptr) << t.timing;
    EXPECT_EQ(timing->failed, 0) << t.timing;
    EXPECT_EQ(timing->first.response.size(), t.replySize) << t.timing;
    const auto plainMs =
        PlainClientMsPerCall(plain, InvokeRequest("t", t.method + "|" + kZelCtl, t.param), repeat);
    ASSERT_TRUE(plainMs) << t.timing << ": the plain client's call failed";
    std::cout << "[ timing   ] " << t.timing << ": browser " << timing->msPerCall
              << " ms per call, plain WebSocket client " << *plainMs << " ms per call (" << repeat
              << " calls each)" << std::endl;
    RecordProperty(std::string(t.timing) + "_browser_ms", std::to_string(timing->msPerCall));
    RecordProperty(std::string(t.timing) + "_plain_client_ms", std::to_string(*plainMs));
  }
  EXPECT_EQ(servicetest::ParseReply(
                plain.request(InvokeRequest("c", "Zel_Close|" + kZelCtl, "[" + plainHandle + "]"))
                    .value_or(""))
                .response,
            "0");
  EXPECT_TRUE(plain.close());
}

// A step whose reply is a device status is a failure: its row shows it, the session stops
// there as a client would (closing the key it opened) and the page never says "done".
TEST_F(BrowserKeySession, AFailingStepShowsAsFailedAndStopsTheSession) {
  PageServer server("127.0.0.1", SamplePageFiles());
  const std::string url = server.origin() + kSamplePage + "?session=key&pin=00000000" +
                          "&module=" + UrlEncode(LibraryPath("libaxcall.so"));
  std::string why;
  const auto outcome = RunPage(url, &why);
  ASSERT_TRUE(outcome) << why;
  ASSERT_TRUE(outcome->connected) << outcome->error;

  std::vector<std::string> ran;
  for (const PageStep& step : outcome->steps) ran.push_back(step.name);
  EXPECT_EQ(ran, (std::vector<std::string>{"load", "enum", "open", "verify-user-pin", "close"}));
  const PageStep* pin = outcome->step("verify-user-pin");
  ASSERT_NE(pin, nullptr);
  ASSERT_TRUE(pin->reply);
  EXPECT_TRUE(pin->reply->result);                // the call itself went through: the key said no
  EXPECT_EQ(pin->reply->response, "-268370169");  // 0xF000FF07: 7 tries left
  EXPECT_NE(pin->failure.find("wrong PIN, 7 tries left"), std::string::npos) << pin->failure;
  EXPECT_FALSE(pin->expected);
  for (const char* passed : {"load", "enum", "open", "close"})
    EXPECT_EQ(outcome->step(passed)->failure, "") << passed;
  EXPECT_TRUE(outcome->timings.empty());
  EXPECT_NE(outcome->error.find("verify-user-pin"), std::string::npos) << outcome->error;
  EXPECT_EQ(outcome->status.rfind("failed: verify-user-pin: wrong PIN", 0), 0u) << outcome->status;
}

}  // namespace
}  // namespace browsertest
