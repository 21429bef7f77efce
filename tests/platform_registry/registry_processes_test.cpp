#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "registry_values.h"
#include "temp_root.h"

extern char** environ;

namespace {

pid_t Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0) << args[0];
  return pid;
}

int WaitFor(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Helper(const char* name) { return testsupport::BuildDir() + "/bin/" + name; }

const std::string kWriter = Helper("registry_writer");

TEST(RegistryProcesses, WhatOneProcessWritesAnotherReads) {
  testsupport::ScopedPlatformRoot root;
  ASSERT_EQ(WaitFor(Spawn({kWriter, "solo", "3"})), 0);
  EXPECT_EQ(regtest::GetString(HKEY_LOCAL_MACHINE, L"Software\\Writers\\solo", L"v2"), L"solo:2");
}

TEST(RegistryProcesses, ConcurrentWritersLoseNothing) {
  testsupport::ScopedPlatformRoot root;
  constexpr int kWriters = 6;
  constexpr int kValues = 25;
  std::vector<pid_t> pids;
  for (int w = 0; w < kWriters; ++w)
    pids.push_back(Spawn({kWriter, "w" + std::to_string(w), std::to_string(kValues)}));
  // This process writes too, at the same time.
  for (int i = 0; i < kValues; ++i)
    ASSERT_EQ(regtest::SetString(HKEY_LOCAL_MACHINE, L"Software\\Writers\\parent",
                                 (L"v" + std::to_wstring(i)).c_str(), L"p"),
              ERROR_SUCCESS);
  for (pid_t pid : pids) EXPECT_EQ(WaitFor(pid), 0);

  for (int w = 0; w < kWriters; ++w) {
    const std::wstring key = L"Software\\Writers\\w" + std::to_wstring(w);
    for (int i = 0; i < kValues; ++i) {
      const std::wstring expected = L"w" + std::to_wstring(w) + L":" + std::to_wstring(i);
      EXPECT_EQ(regtest::GetString(HKEY_LOCAL_MACHINE, key, (L"v" + std::to_wstring(i)).c_str()),
                expected);
    }
  }
  for (int i = 0; i < kValues; ++i) {
    EXPECT_EQ(regtest::GetString(HKEY_LOCAL_MACHINE, L"Software\\Writers\\parent",
                                 (L"v" + std::to_wstring(i)).c_str()),
              L"p")
        << i;
  }
}

}  // namespace
