// A forked child running a test body; it can notify the parent once through a pipe.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace devlib::linktest {

class Child {
 public:
  // body gets a notify callback and returns the child's exit code.
  static Child Start(const std::function<int(const std::function<void()>&)>& body) {
    int fds[2];
    if (pipe(fds) != 0) return Child(-1, -1);
    const pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const int code = body([fd = fds[1]] {
        const char byte = 1;
        (void)!write(fd, &byte, 1);
      });
      _exit(code);
    }
    close(fds[1]);
    return Child(pid, fds[0]);
  }
  // True once the child notified; false when it ended without doing so.
  bool WaitForNotice() const {
    char byte = 0;
    return fromChild_ >= 0 && read(fromChild_, &byte, 1) == 1;
  }
  // The child's exit code (128 + signal when signalled).
  int Join() {
    int status = 0;
    if (pid_ > 0) waitpid(pid_, &status, 0);
    if (fromChild_ >= 0) close(fromChild_);
    pid_ = -1;
    fromChild_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  Child(pid_t pid, int fromChild) : pid_(pid), fromChild_(fromChild) {}
  pid_t pid_;
  int fromChild_;
};

}  // namespace devlib::linktest
