// The real wsrelay program on its fixed port 7321. Other worktrees run suites on this
// machine at the same time, so besides CTest's resource lock each test holds
// /tmp/zel-lock-port7321 for as long as it uses the port.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "port_lock.h"
#include "reply_json.h"
#include "subprocess.h"
#include "temp_root.h"
#include "ws_test_client.h"

namespace {

using namespace std::chrono_literals;
using servicetest::ParseReply;
using servicetest::Reply;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class WsRelayProgram : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(lock.held()); }

  std::unique_ptr<testsupport::Subprocess> Start(std::vector<std::string> args = {}) {
    args.insert(args.begin(), testsupport::BuildDir() + "/bin/wsrelay");
    return std::make_unique<testsupport::Subprocess>(args, errPath(), outPath());
  }
  // Connects once the program listens (bounded).
  bool Connect(servicetest::WsTestClient& client) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (client.connect("ws://127.0.0.1:7321/")) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  std::string outPath() const { return root.path() + "/wsrelay.out"; }
  std::string errPath() const { return root.path() + "/wsrelay.err"; }

  testsupport::PortLock lock;
  testsupport::ScopedPlatformRoot root;  // the single-instance lock lives here
};

TEST_F(WsRelayProgram, ServesOneInstanceAndKeepsPayloadsOutOfTheLog) {
  auto first = Start();
  servicetest::WsTestClient client;
  ASSERT_TRUE(Connect(client)) << ReadFile(errPath());

  const std::string secret = "PIN-31415926-SECRET";
  const std::string plugin = servicetest::PluginPath("zel_plugin_alpha");
  EXPECT_EQ(ParseReply(client.request(servicetest::LoadRequest(plugin)).value_or("")),
            (Reply{"LoadModule", true, "Load module success"}));
  EXPECT_EQ(ParseReply(client.request(servicetest::InvokeRequest("ok-text", secret)).value_or("")),
            (Reply{"5", true, "zel_plugin_alpha:" + secret}));
  client.sendBinary(servicetest::InvokeRequest("ok-text", secret + "-bin", "6"));
  EXPECT_EQ(ParseReply(client.receive().value_or("")),
            (Reply{"6", true, "zel_plugin_alpha:" + secret + "-bin"}));

  {
    // A second start under the same logon ends at once with 1; the first keeps serving.
    testsupport::Subprocess second({testsupport::BuildDir() + "/bin/wsrelay"});
    EXPECT_EQ(second.wait(20s), 1);
  }
  EXPECT_EQ(ParseReply(client.request(servicetest::InvokeRequest("ok-none")).value_or("")),
            (Reply{"5", true, "[ ok-none ] function success."}));
  ASSERT_TRUE(client.close());
  first->kill(SIGTERM);
  first->wait(20s);

  const std::string access = ReadFile(outPath());
  const std::string errors = ReadFile(errPath());
  EXPECT_NE(access.find("[connect]"), std::string::npos) << access;
  EXPECT_EQ(access.find(secret), std::string::npos) << "a payload reached the access log";
  EXPECT_EQ(errors.find(secret), std::string::npos) << "a payload reached the error log";
  EXPECT_EQ(access.find("Payload Bytes"), std::string::npos);
}

TEST_F(WsRelayProgram, APortThatCannotBeOpenedEndsWithOneErrorLineAndCode2) {
  const int blocker = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(blocker, 0);
  // Connections of an earlier test may linger in TIME_WAIT on the port.
  const int on = 1;
  setsockopt(blocker, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(7321);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << "port 7321 is in use by something outside the suite";
  ASSERT_EQ(listen(blocker, 1), 0);
  auto program = Start();
  EXPECT_EQ(program->wait(20s), 2);
  close(blocker);
  // One log line in all, the library's own line on the failure left out.
  const std::string errors = ReadFile(errPath());
  std::istringstream lines(errors);
  int logLines = 0;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[", 0) == 0) ++logLines;
  EXPECT_EQ(logLines, 1) << errors;
  EXPECT_NE(errors.find("] [fatal] cannot listen on 127.0.0.1:7321: "), std::string::npos)
      << errors;
}

TEST_F(WsRelayProgram, ABadArgumentEndsWithCode2BeforeTakingTheLock) {
  auto bad = Start({"--allow-origin", "not-an-origin"});
  EXPECT_EQ(bad->wait(20s), 2);
  EXPECT_NE(ReadFile(errPath()).find("not an origin"), std::string::npos);
  auto unknown = Start({"--verbose"});
  EXPECT_EQ(unknown->wait(20s), 2);
}

// Under a locale whose character set is not UTF-8, text beyond ASCII cannot reach a COM call:
// the program says so in one line at start, and says nothing of it under a UTF-8 locale.
TEST_F(WsRelayProgram, WarnsOnceAtStartWhenTheLocaleIsNotUtf8) {
  const char* const kWarning = "wsrelay: warning: ";
  struct Case {
    const char* locale;
    int warnings;
  } cases[] = {{"C", 1}, {"C.UTF-8", 0}, {"xx_YY.UTF-8", 1}};  // the last one is not installed
  const char* const inherited = std::getenv("LC_ALL");
  const std::string before = inherited ? inherited : "";
  for (const Case& c : cases) {
    setenv("LC_ALL", c.locale, 1);
    auto program = Start();
    if (inherited)
      setenv("LC_ALL", before.c_str(), 1);
    else
      unsetenv("LC_ALL");
    servicetest::WsTestClient client;
    ASSERT_TRUE(Connect(client)) << c.locale << ": " << ReadFile(errPath());
    ASSERT_TRUE(client.close());
    program->kill(SIGTERM);
    program->wait(20s);
    const std::string errors = ReadFile(errPath());
    int warnings = 0;
    std::istringstream lines(errors);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind(kWarning, 0) == 0) ++warnings;
    EXPECT_EQ(warnings, c.warnings) << c.locale << ": " << errors;
    if (c.warnings) {
      EXPECT_NE(errors.find("LC_ALL=C.UTF-8"), std::string::npos) << errors;
    }
  }
}

}  // namespace
