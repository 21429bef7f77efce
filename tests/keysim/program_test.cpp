// zel-keysim's command line: bad arguments are refused before anything starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

struct Outcome {
  int code = -1;
  std::string output;  // its standard output and error
};

Outcome RunKeysim(std::vector<std::string> args) {
  args.insert(args.begin(), KEYSIM_PROGRAM);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  pid_t pid = 0;
  int rc = posix_spawn(&pid, KEYSIM_PROGRAM, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  Outcome outcome;
  char buffer[512];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;)
    outcome.output.append(buffer, n);
  close(pipeFds[0]);
  if (rc != 0) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return outcome;
}

// Each refusal names the argument at fault in its first line; the usage follows.
TEST(ZelKeysimProgram, RefusesBadArgumentsNamingTheOneAtFault) {
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string firstLine;
  } cases[] = {
      {{}, 2, "--vpcd-port is missing"},
      {{"--vpcd-port"}, 2, "--vpcd-port needs a value"},
      {{"--vpcd-port", "0"}, 2, "bad --vpcd-port \"0\""},
      {{"--vpcd-port", "65536"}, 2, "bad --vpcd-port \"65536\""},
      {{"--vpcd-port", "-1"}, 2, "bad --vpcd-port \"-1\""},
      {{"--vpcd-port", "29401", "--hardware-id", "0102"}, 2, "bad --hardware-id \"0102\""},
      {{"--vpcd-port", "29401", "--hardware-id", "01020304050607GG"}, 2, "bad --hardware-id"},
      {{"--vpcd-port", "29401", "--admin-pin", "short"}, 2, "bad --admin-pin \"short\""},
      {{"--vpcd-port", "29401", "--user-pin", ""}, 2, "bad --user-pin \"\""},
      {{"--vpcd-port", "29401", "--clock", "4294967296"}, 2, "bad --clock \"4294967296\""},
      {{"--vpcd-port", "29401", "--bogus", "1"}, 2, "unknown option --bogus"},
      {{"29401"}, 2, "unexpected argument 29401"},
      {{"--vpcd-port", "29401", "--key", "/nonexistent/key.pem"}, 1, ""},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    const Outcome outcome = RunKeysim(c.args);
    EXPECT_EQ(outcome.code, c.code) << line;
    if (c.code != 2) continue;
    EXPECT_EQ(outcome.output.rfind("zel-keysim: " + c.firstLine, 0), 0u) << line << outcome.output;
    EXPECT_NE(outcome.output.find("usage: zel-keysim"), std::string::npos) << line;
  }
}

TEST(ZelKeysimProgram, HelpNamesTheReaderOfEachPort) {
  const Outcome outcome = RunKeysim({"--help"});
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(outcome.output.rfind("usage: zel-keysim", 0), 0u) << outcome.output;
  for (const char* reader : {"29401 \"KV QUORIN ZEL 00 00\"", "29402 \"KV QUORIN ZEL 00 01\"",
                             "29403 \"KV QUORIN ZELX 00 00\"", "29405 \"KV QUORIN ZE 00 00\""})
    EXPECT_NE(outcome.output.find(reader), std::string::npos) << reader;
}

}  // namespace
