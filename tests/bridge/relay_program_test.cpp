// The wsrelay program itself on its fixed port 7321, with the plug-in and the fixture. Other
// worktrees run suites on this machine too, so besides CTest's resource lock the test holds
// /tmp/zel-lock-port7321 while it uses the port.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include "axcall_plugin.h"
#include "port_lock.h"
#include "relay_request.h"
#include "reply_json.h"
#include "subprocess.h"
#include "ws_test_client.h"

namespace axcall {
namespace {

using namespace std::chrono_literals;
using servicetest::ParseReply;
using servicetest::Reply;
using testkit::FixtureCall;
using testkit::InvokeRequest;
using testkit::LoadModuleRequest;
using testkit::PluginLibrary;

TEST(RelayProgram, ServesThePluginInAUtf8Locale) {
  testsupport::PortLock lock;
  ASSERT_TRUE(lock.held());
  testsupport::ScopedPlatformRoot root;  // inherited by the program: the fixture is found
  testkit::RegisteredFixture fixture;
  ASSERT_EQ(fixture.Register(), S_OK);

  testsupport::Subprocess program({comfixture::BuildOutputDir() + "/bin/wsrelay"},
                                  root.path() + "/wsrelay.err", root.path() + "/wsrelay.out");
  servicetest::WsTestClient client;
  bool connected = false;
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       !connected && std::chrono::steady_clock::now() < deadline;) {
    connected = client.connect("ws://127.0.0.1:7321/");
    if (!connected) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(connected);

  const std::string text = "h\xc3\xa9llo \xe2\x82\xac";
  auto ask = [&client](const std::string& request) {
    return ParseReply(client.request(request).value_or(""));
  };
  EXPECT_EQ(ask(LoadModuleRequest(PluginLibrary::Path())),
            (Reply{"LoadModule", true, "Load module success"}));
  EXPECT_EQ(ask(InvokeRequest("7", FixtureCall("EchoBstr"), "[\"" + text + "\"]")),
            (Reply{"7", true, text}));
  EXPECT_EQ(ask(InvokeRequest("8", FixtureCall("EchoUI4"), "[4026531841]")),
            (Reply{"8", true, "-268435455"}));
  EXPECT_TRUE(client.close());
  program.kill(SIGTERM);
  program.wait(20s);
}

}  // namespace
}  // namespace axcall
