// What the server leaves in the process when it stops while clients are still connected.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "reply_json.h"
#include "server_fixture.h"
#include "ws_test_client.h"

namespace {

using servicetest::InvokeRequest;
using servicetest::LoadRequest;
using servicetest::ParseReply;
using servicetest::PluginPath;
using servicetest::RunningServer;
using servicetest::WsTestClient;

// Whether the library is in the process now (asked without loading it).
bool Loaded(const std::string& path) {
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (handle == nullptr) return false;
  dlclose(handle);
  return true;
}

// A library still bound by open connections when the server stops goes with their plug-in
// hosts: the server owns what it bound, and a stopped server must not leave it loaded.
TEST(ServerShutdown, LibrariesStillBoundByOpenConnectionsAreFreed) {
  const std::string alpha = PluginPath("zel_plugin_alpha");
  const std::string beta = PluginPath("zel_plugin_beta");
  ASSERT_FALSE(Loaded(alpha));
  ASSERT_FALSE(Loaded(beta));
  auto server = std::make_unique<RunningServer>();
  std::vector<std::unique_ptr<WsTestClient>> clients;
  // Two connections share alpha, a third binds beta.
  for (const std::string* library : {&alpha, &alpha, &beta}) {
    clients.push_back(std::make_unique<WsTestClient>());
    ASSERT_TRUE(clients.back()->connect(server->uri()));
    const auto loaded = clients.back()->request(LoadRequest(*library));
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(ParseReply(*loaded).result) << *loaded;
    const auto called = clients.back()->request(InvokeRequest("count"));
    ASSERT_TRUE(called);
    EXPECT_TRUE(ParseReply(*called).result) << *called;
  }
  ASSERT_TRUE(server->waitForHosted(3));
  EXPECT_TRUE(Loaded(alpha));
  EXPECT_TRUE(Loaded(beta));

  server.reset();  // the clients are still connected
  EXPECT_FALSE(Loaded(alpha));
  EXPECT_FALSE(Loaded(beta));
}

}  // namespace
