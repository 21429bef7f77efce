// The test's side of devlib_link_lock_child: a fresh process started with the test's
// environment, so each test's other processes begin with no PC/SC context, open mutex or
// device list inherited from the tests before it (a forked child would share them).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "subprocess.h"
#include "temp_root.h"

namespace devlib::linktest {

class LockChild {
 public:
  // Starts the helper with mode and its arguments; throws when it cannot be started.
  explicit LockChild(std::vector<std::string> args) : process_(Command(std::move(args))) {}

  // True once the child said it holds its locks; false when it ended or stayed silent first.
  bool WaitForNotice() { return process_.readLine(std::chrono::seconds(30)) == "locked"; }
  // The child's next line of output; empty when it ended or stayed silent for 30 s.
  std::string ReadLine() { return process_.readLine(std::chrono::seconds(30)).value_or(""); }
  // Ends the child's standard input (a child that waits for it then goes on).
  void CloseInput() { process_.closeStdin(); }
  // Kills the child (it ends holding whatever it held).
  void Kill() { process_.kill(9); }
  // The child's exit code (128 + signal when signalled); -1 when it has not ended in time.
  int Join() { return process_.wait(std::chrono::seconds(120)).value_or(-1); }

 private:
  static std::vector<std::string> Command(std::vector<std::string> args) {
    args.insert(args.begin(), testsupport::BuildDir() + "/bin/devlib_link_lock_child");
    return args;
  }

  testsupport::Subprocess process_;
};

}  // namespace devlib::linktest
