// A child program for tests: its stdin and stdout as pipes, its stderr in a file. The child
// dies with the thread that started it (a parent-death signal), so a test killed midway, by a
// time-out or by hand, leaves no program running: start it from the thread that outlives it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class Subprocess {
 public:
  // Starts argv[0] (a path) with argv; the child inherits the environment. Throws when it
  // cannot be started (no program there, an output file that cannot be opened).
  // With stdoutFile, the child's stdout goes to that file instead of a pipe.
  explicit Subprocess(const std::vector<std::string>& argv, const std::string& stderrFile = "",
                      const std::string& stdoutFile = "");
  ~Subprocess();  // kills a child still running
  Subprocess(const Subprocess&) = delete;
  Subprocess& operator=(const Subprocess&) = delete;

  // One line of stdout without its line break; nothing on end of output or time-out.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  void writeLine(const std::string& line);
  void closeStdin();
  // Exit code (128 + signal for a signalled child); nothing on time-out.
  std::optional<int> wait(std::chrono::milliseconds timeout);
  void kill(int signal);
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffered_;
  std::optional<int> status_;
};

}  // namespace testsupport
