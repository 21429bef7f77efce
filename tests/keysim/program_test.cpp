// zel-keysim's command line: bad arguments are refused before anything starts.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "subprocess.h"

namespace {

// The exit code of zel-keysim with args; one that runs on past the time limit is killed.
int ExitCodeOf(std::vector<std::string> args) {
  args.insert(args.begin(), KEYSIM_PROGRAM);
  testsupport::Subprocess program(args, "/dev/null");
  return program.wait(std::chrono::seconds(30)).value_or(-1);
}

TEST(ZelKeysimProgram, RefusesBadArguments) {
  struct Case {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{}, 2},
      {{"--vpcd-port"}, 2},
      {{"--vpcd-port", "0"}, 2},
      {{"--vpcd-port", "65536"}, 2},
      {{"--vpcd-port", "-1"}, 2},
      {{"--vpcd-port", "29401", "--hardware-id", "0102"}, 2},
      {{"--vpcd-port", "29401", "--hardware-id", "01020304050607GG"}, 2},
      {{"--vpcd-port", "29401", "--admin-pin", "short"}, 2},
      {{"--vpcd-port", "29401", "--user-pin", ""}, 2},
      {{"--vpcd-port", "29401", "--clock", "4294967296"}, 2},
      {{"--vpcd-port", "29401", "--bogus", "1"}, 2},
      {{"--vpcd-port", "29401", "--key", "/nonexistent/key.pem"}, 1},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(ExitCodeOf(c.args), c.code) << line;
  }
}

}  // namespace
