// End to end: a WebSocket client has WsRelay load AxCall, which calls ZelCtl registered in a
// private root; the record methods answer with their texts.
#include <gtest/gtest.h>

#include "axcall_plugin.h"
#include "relay_request.h"
#include "reply_json.h"
#include "server_fixture.h"
#include "ws_test_client.h"
#include "zelctl_library.h"

namespace zelctltest {
namespace {

using axcall::testkit::InvokeRequest;
using axcall::testkit::LoadModuleRequest;
using axcall::testkit::PluginLibrary;
using servicetest::ParseReply;
using servicetest::Reply;

// Each invoke request names its target as the method name and the class ID text joined by a bar.
std::string Call(const std::string& method) { return method + "|" + kClsidText; }

class ZelCtlRelayTest : public ::testing::Test {
 protected:
  // Each step asserts, so a failure stops the test before any call. The library is loaded and
  // registered under the scoped root, the client connects, and the plugin module must load with
  // the exact success reply.
  void SetUp() override {
    ASSERT_TRUE(library_.loaded());
    ASSERT_EQ(library_.Register(), S_OK);
    ASSERT_TRUE(client_.connect(server_.uri()));
    ASSERT_EQ(Ask("L", LoadModuleRequest(PluginLibrary::Path())),
              (Reply{"LoadModule", true, "Load module success"}));
  }
  Reply Ask(const std::string& msgId, const std::string& request) {
    const auto text = client_.request(request);
    EXPECT_TRUE(text.has_value()) << "no reply to " << msgId;
    return text ? ParseReply(*text) : Reply{"<none>", false, ""};
  }
  Reply Invoke(const std::string& msgId, const std::string& method, const std::string& param) {
    return Ask(msgId, InvokeRequest(msgId, Call(method), param));
  }

  // root_ is declared first, so it is built before the library registers into it and destroyed
  // after the client, server and library.
  testsupport::ScopedPlatformRoot root_;
  ZelCtlLibrary library_;
  servicetest::RunningServer server_;
  servicetest::WsTestClient client_;
};

TEST_F(ZelCtlRelayTest, RecordMethodsAnswerWithTheirTexts) {
  struct Case {
    std::string method;
    std::string param;
    Reply reply;
  };
  // Each expected msgId equals the ID the loop sends for that case. The last case expects result
  // false with the failure text built from the same call text.
  const Case cases[] = {
      {"Zel_Set_DATA_LIC", "[1, 2]", {"1", true, "AQACAA=="}},
      {"Zel_Set_EXE_LIC", "[1]", {"2", true, "AQA="}},
      {"Zel_Set_EXE_FILE_ATTR", "[16, 1]", {"3", true, "AQAQAA=="}},
      {"Zel_Set_DATA_FILE_ATTR", "[1, 2, 3]", {"4", true, "AQAAAAIAAwA="}},
      {"Zel_Set_KEY_LIC", "[4294967295]", {"5", true, "/////w=="}},
      {"Zel_GetDongleInfo", "[0, 2]", {"6", true, "0000000000000000"}},
      {"Zel_ReadRunExeFileData", "[]", {"7", true, ""}},  // no run output held
      // No method of that name takes no argument.
      {"Zel_Set_EXE_LIC",
       "[]",
       {"8", false, "[ " + Call("Zel_Set_EXE_LIC") + " ] function faild."}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Invoke(c.reply.msgId, c.method, c.param), c.reply) << c.method << c.param;
}

TEST_F(ZelCtlRelayTest, AnExecutableListIsBuiltAndClearedThroughTheRelay) {
  // Starting from the empty list "", one entry answers 16 characters. Passing that text back adds
  // a second entry: 32 characters whose first 16 are the first list.
  const Reply one = Invoke("1", "Zel_Set_EXE_FILE_INFO", R"(["", 3, 1, 0, "QUJD", 4])");
  ASSERT_TRUE(one.result) << one.response;
  ASSERT_EQ(one.response.size(), 16u);
  const std::string param = "[\"" + one.response + "\", 2, 2, 0, \"QUI=\", 4]";
  const Reply two = Invoke("2", "Zel_Set_EXE_FILE_INFO", param);
  ASSERT_TRUE(two.result) << two.response;
  ASSERT_EQ(two.response.size(), 32u);
  EXPECT_EQ(two.response.substr(0, 16), one.response);
  // Clearing the whole two-entry list answers "0".
  EXPECT_EQ(Invoke("3", "Zel_Clear_EXE_FILE_INFO", "[\"" + two.response + "\"]"),
            (Reply{"3", true, "0"}));
  // A list that is not whole entries is refused with the invalid-parameter status.
  EXPECT_EQ(Invoke("4", "Zel_Clear_EXE_FILE_INFO", R"(["AAAA"])"),
            (Reply{"4", true, "-268435453"}));
}

}  // namespace
}  // namespace zelctltest
