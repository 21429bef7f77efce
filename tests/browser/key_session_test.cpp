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

// The page server's request lines (what its log would hold) carry none of the PINs, and the
// page shows none: its rows show the PIN argument masked.
void ExpectNoPinLeft(PageServer& server, const PageOutcome& outcome,
                     const std::vector<std::string>& pins) {
  const auto requests = server.requests();
  ASSERT_FALSE(requests.empty());
  for (const std::string& pin : pins) {
    for (const std::string& line : requests)
      EXPECT_EQ(line.find(pin), std::string::npos) << "a PIN in the request line: " << line;
    EXPECT_EQ(outcome.shownText.find(pin), std::string::npos) << "the page shows a PIN";
  }
  EXPECT_NE(outcome.shownText.find("\u2022\u2022\u2022\u2022\u2022\u2022\u2022\u2022"),
            std::string::npos)
      << outcome.shownText;
}

std::vector<std::string> StepNames(const PageOutcome& outcome) {
  std::vector<std::string> names;
  for (const PageStep& step : outcome.steps) names.push_back(step.name);
  return names;
}

// What the key answers for a command under a channel it no longer keeps (pushed out by later
// handshakes): the bare status 0x6982, the command not run.
constexpr std::uint16_t kChannelUnknown = 0x6982;
constexpr std::uint8_t kReadIns = 0x31;  // the data-area read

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

  // The key session from the address, without PINs (the form's defaults).
  std::optional<PageOutcome> RunKeySession(PageServer& server, int repeat, std::string* why) {
    return RunPage(server.origin() + kSamplePage + "?session=key&repeat=" + std::to_string(repeat) +
                       "&module=" + UrlEncode(LibraryPath("libaxcall.so")),
                   why);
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
  std::string why;
  const auto outcome = RunKeySession(server, repeat, &why);
  ASSERT_TRUE(outcome) << why;
  ASSERT_TRUE(outcome->connected) << outcome->error;
  EXPECT_EQ(outcome->error, "");
  EXPECT_EQ(outcome->status.rfind("done: 23 steps, 2 timed calls", 0), 0u) << outcome->status;
  for (const PageStep& step : outcome->steps) EXPECT_EQ(step.failure, "") << step.name;
  ExpectNoPinLeft(server, *outcome, {config_.userPin, config_.adminPin});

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
// The page is opened without settings and run from its form, as a user does: the PIN typed
// in reaches the key, and neither it nor the others reach the address or the page server.
TEST_F(BrowserKeySession, AFailingStepShowsAsFailedAndStopsTheSession) {
  PageServer server("127.0.0.1", SamplePageFiles());
  const std::string wrongPin = "00000000";
  std::string why;
  const auto outcome = RunPage(
      server.origin() + kSamplePage, &why,
      FillFormAndRun(
          {{"module", LibraryPath("libaxcall.so")}, {"session", "key"}, {"pin", wrongPin}}));
  ASSERT_TRUE(outcome) << why;
  ASSERT_TRUE(outcome->connected) << outcome->error;
  ExpectNoPinLeft(server, *outcome, {wrongPin, config_.userPin, config_.adminPin});
  int pageLoads = 0;  // running the session does not navigate
  for (const std::string& line : server.requests())
    pageLoads += line.rfind(std::string("GET ") + kSamplePage, 0) == 0;
  EXPECT_EQ(pageLoads, 1);

  std::vector<std::string> ran;
  for (const PageStep& step : outcome->steps) ran.push_back(step.name);
  EXPECT_EQ(ran, (std::vector<std::string>{"load", "enum", "open", "verify-user-pin", "close"}));
  const PageStep* pin = outcome->step("verify-user-pin");
  ASSERT_NE(pin, nullptr);
  ASSERT_TRUE(pin->reply);
  EXPECT_TRUE(pin->reply->result);                // the call itself went through: the key said no
  EXPECT_EQ(pin->reply->response, "-268370169");  // 0xF000FF07: 7 tries left
  EXPECT_EQ(Argument(pin->param, 2), wrongPin);
  EXPECT_NE(pin->failure.find("wrong PIN, 7 tries left"), std::string::npos) << pin->failure;
  EXPECT_FALSE(pin->expected);
  for (const char* passed : {"load", "enum", "open", "close"})
    EXPECT_EQ(outcome->step(passed)->failure, "") << passed;
  EXPECT_TRUE(outcome->timings.empty());
  EXPECT_NE(outcome->error.find("verify-user-pin"), std::string::npos) << outcome->error;
  EXPECT_EQ(outcome->status.rfind("failed: verify-user-pin: wrong PIN", 0), 0u) << outcome->status;
}

// A step that meets 0x6982 because the key no longer knows the link's channel (with several
// pages reopening, later handshakes push it out) runs once more after the page closed the
// key, enumerated, opened it again and verified the PIN again; a second 0x6982 fails it.
TEST_F(BrowserKeySession, AStepThatMeetsALostChannelRunsAgainOnAReopenedKey) {
  const struct {
    std::uint32_t times;  // reads answered 0x6982 in a row
    bool done;
  } cases[] = {{1, true}, {2, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE("0x6982 answered " + std::to_string(c.times) + " times");
    // A fresh key for each case: the full session creates files.
    card_.reset();
    auto key = std::make_shared<keysim::SimulatedKey>(config_);
    key->AddFault(keysim::Fault::BareStatus(kChannelUnknown).OnIns(kReadIns).Times(c.times));
    card_ = std::make_unique<keysim::testkit::ScopedCard>(key, keysim::testkit::kZelReader0);

    PageServer server("127.0.0.1", SamplePageFiles());
    std::string why;
    const auto outcome = RunKeySession(server, 2, &why);
    ASSERT_TRUE(outcome) << why;
    ASSERT_TRUE(outcome->connected) << outcome->error;

    const std::vector<std::string> reopened = {
        "load",      "enum",         "open",        "verify-user-pin", "write-data",
        "read-data", "reopen-close", "reopen-enum", "reopen-open",     "reopen-verify-user-pin",
        "read-data"};
    const auto names = StepNames(*outcome);
    ASSERT_GT(names.size(), reopened.size()) << outcome->status;
    ASSERT_EQ(std::vector<std::string>(names.begin(), names.begin() + reopened.size()), reopened);
    const PageStep& lost = outcome->steps[5];
    const PageStep& again = outcome->steps[10];
    ASSERT_TRUE(lost.reply && again.reply);
    EXPECT_EQ(lost.reply->response, "-268435448");  // 0xF0000008
    EXPECT_TRUE(lost.reopened);
    EXPECT_NE(lost.failure.find("DEV_ERR_SECURITY_STATUS"), std::string::npos) << lost.failure;
    for (std::size_t i = 6; i < 10; ++i)
      EXPECT_EQ(outcome->steps[i].failure, "") << outcome->steps[i].name;
    EXPECT_FALSE(again.reopened);  // once only

    // The old handle closed, the step run again on the new one, which the session then uses.
    const std::string first = outcome->step("open")->reply->response;
    const std::string second = outcome->step("reopen-open")->reply->response;
    EXPECT_NE(first, second);
    EXPECT_EQ(Argument(outcome->step("reopen-close")->param, 0), first);
    EXPECT_EQ(Argument(outcome->step("reopen-verify-user-pin")->param, 0), second);
    EXPECT_EQ(Argument(outcome->step("reopen-verify-user-pin")->param, 2), config_.userPin);
    EXPECT_EQ(Argument(again.param, 0), second);
    ASSERT_EQ(names.back(), "close");
    ASSERT_TRUE(outcome->steps.back().reply);
    EXPECT_EQ(Argument(outcome->steps.back().param, 0), second);
    EXPECT_EQ(outcome->steps.back().reply->response, "0");

    if (c.done) {
      EXPECT_EQ(outcome->error, "");
      EXPECT_EQ(again.failure, "");
      EXPECT_EQ(again.reply->response, Argument(outcome->step("write-data")->param, 2));
      EXPECT_EQ(
          outcome->status.rfind("done: 28 steps, 1 of them run again after reopening the key", 0),
          0u)
          << outcome->status;
      for (std::size_t i = 10; i < outcome->steps.size(); ++i)
        EXPECT_EQ(outcome->steps[i].failure, "") << outcome->steps[i].name;
    } else {
      EXPECT_EQ(again.reply->response, "-268435448");
      EXPECT_EQ(names.size(), reopened.size() + 1);  // then only the close
      EXPECT_EQ(outcome->status.rfind("failed: read-data: DEV_ERR_SECURITY_STATUS", 0), 0u)
          << outcome->status;
    }
  }
}

}  // namespace
}  // namespace browsertest
