// A page that reconnects in a loop: every connect, load, call and close must give back what
// it took, so that the service stays the same size however long the loop runs.
#include <gtest/gtest.h>

#include <cstdio>

#include "cycle_memory.h"
#include "reply_json.h"
#include "server_fixture.h"
#include "ws_test_client.h"

namespace {

using servicetest::CycleGrowth;
using servicetest::InvokeRequest;
using servicetest::LoadRequest;
using servicetest::PluginPath;
using servicetest::Reply;

class ReconnectingClient : public ::testing::Test {
 protected:
  ReconnectingClient() { server.discardLogs(); }

  // One visit of a page: a load that fails, two that succeed (the second replaces the
  // first library), a call, a refused call, and the close.
  bool Visit() {
    const std::vector<std::pair<std::string, Reply>> steps = {
        {LoadRequest("/nonexistent/libplugin.so"),
         {"LoadModule", false, "Load Module error, can't find module.Error code: 126"}},
        {LoadRequest(PluginPath("zel_plugin_beta")), {"LoadModule", true, "Load module success"}},
        {LoadRequest(PluginPath("zel_plugin_alpha")), {"LoadModule", true, "Load module success"}},
        {InvokeRequest("ok-text", "x", "c"), {"c", true, "zel_plugin_alpha:x"}},
        {InvokeRequest("fail-none", "", "f"), {"f", false, "[ fail-none ] function faild."}},
    };
    return servicetest::VisitOnce(server, client, steps);
  }

  servicetest::RunningServer server;
  servicetest::WsTestClient client;
};

TEST_F(ReconnectingClient, ThousandsOfVisitsLeaveMemoryFlat) {
  const CycleGrowth growth = servicetest::MeasureCycleGrowth([this] { return Visit(); }, 200, 2000);
  std::printf("%s\n", growth.describe().c_str());
  EXPECT_EQ(growth.cycles, 2000) << "a visit was not served";
  EXPECT_TRUE(growth.flat()) << growth.describe();
}

// The measure itself: a visit that keeps 4 KB more each time is not flat.
TEST_F(ReconnectingClient, AVisitThatKeeps4KBIsSeen) {
  std::vector<std::string> kept;
  const CycleGrowth growth = servicetest::MeasureCycleGrowth(
      [&] {
        kept.emplace_back(4096, 'k');
        return Visit();
      },
      100, 500);
  EXPECT_EQ(growth.cycles, 500);
  EXPECT_FALSE(growth.flat()) << growth.describe();
  EXPECT_GT(growth.heapPerCycle, 4096) << growth.describe();
}

}  // namespace
