// The test kit's process launcher: pipes both ways, exit codes, refusals, and children that
// never outlive the test that started them.
#include "subprocess.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "temp_root.h"

namespace testsupport {
namespace {

using namespace std::chrono_literals;

// Running, not ended and not a zombie awaiting its reaper.
bool Running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z' &&
         line[close + 2] != 'X';
}

bool EndsWithin(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (Running(pid)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

TEST(Subprocess, TalksThroughItsPipesAndReportsHowItEnded) {
  Subprocess cat({"/bin/cat"});
  cat.writeLine("first");
  cat.writeLine("second");
  EXPECT_EQ(cat.readLine(10s), "first");
  EXPECT_EQ(cat.readLine(10s), "second");
  cat.closeStdin();
  EXPECT_EQ(cat.readLine(10s), std::nullopt);  // end of output
  EXPECT_EQ(cat.wait(10s), 0);

  Subprocess sleeper({"/bin/sleep", "60"});
  EXPECT_EQ(sleeper.wait(50ms), std::nullopt);
  sleeper.kill(SIGTERM);
  EXPECT_EQ(sleeper.wait(10s), 128 + SIGTERM);
}

TEST(Subprocess, WritesStdoutAndStderrToFilesWhenAsked) {
  TempDir dir;
  const std::string out = dir.path() + "/out", err = dir.path() + "/err";
  Subprocess shell({"/bin/sh", "-c", "echo to-out; echo to-err >&2; exit 3"}, err, out);
  EXPECT_EQ(shell.wait(10s), 3);
  EXPECT_EQ(ReadWholeFile(out), "to-out\n");
  EXPECT_EQ(ReadWholeFile(err), "to-err\n");
}

TEST(Subprocess, RefusesWhatCannotStart) {
  TempDir dir;
  EXPECT_THROW(Subprocess({dir.path() + "/no-such-program"}), std::runtime_error);
  EXPECT_THROW(Subprocess({"/bin/true"}, dir.path() + "/no-such-dir/err"), std::runtime_error);
  EXPECT_THROW(Subprocess({"/bin/true"}, "", dir.path() + "/no-such-dir/out"), std::runtime_error);
  EXPECT_THROW(Subprocess(std::vector<std::string>{}), std::invalid_argument);
}

// A test killed midway (a time-out, or by hand) must not leave its programs running, such as a
// relay that would hold the port for every later run.
TEST(Subprocess, ChildDiesWhenTheProcessThatStartedItIsKilled) {
  Subprocess parent({BuildDir() + "/bin/subprocess_parent", "/bin/sleep", "60"});
  const auto line = parent.readLine(10s);
  ASSERT_TRUE(line) << "the intermediate process printed no child pid";
  const pid_t child = static_cast<pid_t>(std::stol(*line));
  ASSERT_TRUE(Running(child));

  parent.kill(SIGKILL);
  EXPECT_EQ(parent.wait(10s), 128 + SIGKILL);
  const bool ended = EndsWithin(child, 10s);
  if (!ended) ::kill(child, SIGKILL);  // leave nothing behind even when the check fails
  EXPECT_TRUE(ended) << "child " << child << " outlived the process that started it";
}

}  // namespace
}  // namespace testsupport
