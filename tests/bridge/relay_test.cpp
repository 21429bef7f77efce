// End to end: a WebSocket client has the relay load the built plug-in and call the fixture
// COM server through it; every return code reaches the client as the host reports it.
#include <gtest/gtest.h>

#include <cstdio>

#include "axcall_plugin.h"
#include "relay_request.h"
#include "reply_json.h"
#include "server_fixture.h"
#include "ws_test_client.h"

namespace axcall {
namespace {

using servicetest::ParseReply;
using servicetest::Reply;
using servicetest::RunningServer;
using servicetest::WsTestClient;
using testkit::FixtureCall;
using testkit::InvokeRequest;
using testkit::LoadModuleRequest;
using testkit::PluginLibrary;
using testkit::RegisteredFixture;

const Reply kLoaded{"LoadModule", true, "Load module success"};

class RelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture_.loaded());
    ASSERT_EQ(fixture_.Register(), S_OK);
  }
  // A new connection with the plug-in loaded.
  std::unique_ptr<WsTestClient> Connect() {
    auto client = std::make_unique<WsTestClient>();
    EXPECT_TRUE(client->connect(server_.uri()));
    EXPECT_EQ(Ask(*client, LoadModuleRequest(PluginLibrary::Path())), kLoaded);
    return client;
  }
  static Reply Ask(WsTestClient& client, const std::string& request) {
    const auto text = client.request(request);
    EXPECT_TRUE(text.has_value()) << "no reply to " << request;
    return text ? ParseReply(*text) : Reply{"<none>", false, ""};
  }

  testsupport::ScopedPlatformRoot root_;
  RegisteredFixture fixture_;
  RunningServer server_;
};

std::string Success(const std::string& method) { return "[ " + method + " ] function success."; }
std::string Failure(const std::string& method) { return "[ " + method + " ] function faild."; }

TEST_F(RelayTest, RepliesForEachReturnCode) {
  auto client = Connect();
  struct Case {
    std::string method;
    std::optional<std::string> param;
    bool result;
    std::string response;
  };
  const std::string euro = "h\xc3\xa9llo \xe2\x82\xac";
  const Case cases[] = {
      // INVOKE_OK with a text: the text itself.
      {FixtureCall("EchoUI4"), "[4026531841]", true, "-268435455"},
      {FixtureCall("EchoBstr"), "[\"" + euro + "\"]", true, euro},
      {FixtureCall("Concat3"), "[1, 2, 3]", true, "1,2,3"},
      {FixtureCall("Value"), std::nullopt, true, "0"},  // no "Param": "{}"
      {FixtureCall("Value"), "", true, "0"},            // empty "Param": "{}"
      // INVOKE_OK without text: the host's success text.
      {FixtureCall("ReturnBool"), "{}", true, Success(FixtureCall("ReturnBool"))},
      // INVOKE_NO_TEXT_RESULT: a call that ran but has no text is reported as failed.
      {FixtureCall("Nothing"), "{}", false, Failure(FixtureCall("Nothing"))},
      // INVOKE_BAD_CALL: nothing ran, or nothing succeeded.
      {FixtureCall("EchoI4"), "[1, 2]", false, Failure(FixtureCall("EchoI4"))},
      {FixtureCall("Fail"), "[-2147467259]", false, Failure(FixtureCall("Fail"))},
      {FixtureCall("EchoI4"), "[1", false, Failure(FixtureCall("EchoI4"))},
      {FixtureCall("NoSuchMethod"), "{}", false, Failure(FixtureCall("NoSuchMethod"))},
      // INVOKE_NO_CLSID.
      {"EchoI4|", "[1]", false, Failure("EchoI4|")},
  };
  int id = 0;
  for (const auto& c : cases) {
    const std::string msgId = std::to_string(++id);
    EXPECT_EQ(Ask(*client, InvokeRequest(msgId, c.method, c.param)),
              (Reply{msgId, c.result, c.response}))
        << c.method << " " << c.param.value_or("(none)");
  }
}

TEST_F(RelayTest, ConnectionsShareOneCacheWhileThePluginStaysLoaded) {
  auto first = Connect();
  auto second = Connect();
  EXPECT_EQ(Ask(*first, InvokeRequest("1", FixtureCall("Value"), "[9]")).result, false);
  EXPECT_EQ(Ask(*second, InvokeRequest("2", FixtureCall("Value"), "{}")), (Reply{"2", true, "9"}));
  ASSERT_TRUE(first->close());
  ASSERT_TRUE(second->close());
  ASSERT_TRUE(server_.waitForHosted(0));
  // The last connection freed the plug-in: a new load starts with an empty cache.
  EXPECT_TRUE(PluginLibrary::Gone());
  auto third = Connect();
  EXPECT_EQ(Ask(*third, InvokeRequest("3", FixtureCall("Value"), "{}")), (Reply{"3", true, "0"}));
  EXPECT_EQ(fixture_.NewObjects(), 1) << "the first load's object went with it";
}

// One page sends calls on texts that name no class and on ever new spellings of a registered
// CLSID; another page, connecting afterwards, is still served on that class.
TEST_F(RelayTest, NoClientLocksAnotherOutOfARegisteredClass) {
  auto hostile = Connect();
  for (int i = 0; i < 100; ++i) {
    char clsid[64];
    std::snprintf(clsid, sizeof clsid, "{D0000000-0000-0000-0000-%012X}", i);
    const std::string method = std::string("M|") + clsid;
    ASSERT_EQ(Ask(*hostile, InvokeRequest("h", method, "{}")),
              (Reply{"h", false, Failure(method)}));
  }
  const std::string clsid = kComFixtureClsidText;
  for (unsigned i = 0; i < 40; ++i) {
    const std::string spelling = testkit::ClsidSpelling(clsid, i);
    ASSERT_EQ(Ask(*hostile, InvokeRequest("s", "EchoI4|" + spelling, "[3]")),
              (Reply{"s", true, "3"}));
  }
  auto other = Connect();
  EXPECT_EQ(Ask(*other, InvokeRequest("o", FixtureCall("EchoI4"), "[5]")), (Reply{"o", true, "5"}));
  // A spelling no one used before: served, with the object of the class's first spelling.
  const std::string lower = testkit::ClsidSpelling(clsid, ~0u);
  EXPECT_EQ(Ask(*other, InvokeRequest("p", "EchoI4|" + lower, "[6]")), (Reply{"p", true, "6"}));
  EXPECT_LE(fixture_.NewObjects(), 4) << "a few objects per class, however many spellings";
}

TEST_F(RelayTest, HostileCallsLeaveTheServiceServingOthers) {
  auto hostile = Connect();
  auto other = Connect();
  EXPECT_EQ(Ask(*other, InvokeRequest("o", FixtureCall("EchoI4"), "[5]")), (Reply{"o", true, "5"}));
  const long objects = fixture_.NewObjects();
  const std::string deep(150000, '[');
  const std::string notAClsid = "M|" + std::string(300000, 'c');
  struct Case {
    std::string method;
    std::string param;
  };
  const Case cases[] = {
      {FixtureCall("EchoI4"), deep + std::string(150000, ']')},  // nesting, parsed in full
      {FixtureCall("EchoI4"), deep},                             // nesting, never closed
      {notAClsid, "[1]"},
      {notAClsid + "d", "[1]"},
  };
  int id = 0;
  for (const auto& c : cases) {
    const std::string msgId = "h" + std::to_string(++id);
    EXPECT_EQ(Ask(*hostile, InvokeRequest(msgId, c.method, c.param)),
              (Reply{msgId, false, Failure(c.method)}))
        << c.method.substr(0, 20) << " " << c.param.substr(0, 20);
    EXPECT_EQ(Ask(*other, InvokeRequest("o", FixtureCall("EchoI4"), "[5]")),
              (Reply{"o", true, "5"}));
  }
  EXPECT_EQ(fixture_.NewObjects(), objects) << "refused texts create nothing";
}

}  // namespace
}  // namespace axcall
