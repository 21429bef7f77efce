#include "subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace testsupport {

namespace {

// In the child: fd becomes target, open across exec. Async-signal-safe.
bool MoveTo(int fd, int target) {
  if (fd == target) return fcntl(fd, F_SETFD, 0) == 0;
  return dup2(fd, target) == target;
}

bool OpenAs(const char* path, int target) {
  const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  return fd >= 0 && MoveTo(fd, target);
}

}  // namespace

Subprocess::Subprocess(const std::vector<std::string>& argv, const std::string& stderrFile,
                       const std::string& stdoutFile) {
  if (argv.empty()) throw std::invalid_argument("no program to start");
  // All three pipes close on exec; the third tells the parent why the child could not start.
  int inPipe[2], outPipe[2], failPipe[2];
  if (pipe2(inPipe, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (pipe2(outPipe, O_CLOEXEC) != 0) {
    close(inPipe[0]);
    close(inPipe[1]);
    throw std::runtime_error("pipe failed");
  }
  if (pipe2(failPipe, O_CLOEXEC) != 0) {
    for (int fd : {inPipe[0], inPipe[1], outPipe[0], outPipe[1]}) close(fd);
    throw std::runtime_error("pipe failed");
  }
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec. The child gets SIGKILL when the thread that
    // started it ends, so a test killed midway leaves no program behind; a parent that died
    // before prctl took effect shows as a changed parent id.
    const bool ready =
        prctl(PR_SET_PDEATHSIG, SIGKILL) == 0 && getppid() == parent && MoveTo(inPipe[0], 0) &&
        (stdoutFile.empty() ? MoveTo(outPipe[1], 1) : OpenAs(stdoutFile.c_str(), 1)) &&
        (stderrFile.empty() || OpenAs(stderrFile.c_str(), 2));
    if (ready) execve(args[0], args.data(), environ);
    const int error = errno;
    (void)!write(failPipe[1], &error, sizeof error);
    _exit(127);
  }
  const int forkError = errno;
  close(inPipe[0]);
  close(outPipe[1]);
  close(failPipe[1]);
  in_ = inPipe[1];
  out_ = outPipe[0];
  int childError = 0;
  ssize_t got = -1;
  if (pid_ > 0) {
    do got = read(failPipe[0], &childError, sizeof childError);
    while (got < 0 && errno == EINTR);
  }
  close(failPipe[0]);
  if (pid_ < 0 || got != 0) {
    if (pid_ > 0) waitpid(pid_, nullptr, 0);
    close(in_);
    close(out_);
    const int error = pid_ < 0 ? forkError : got > 0 ? childError : 0;
    throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(error));
  }
}

Subprocess::~Subprocess() {
  if (!status_) {
    kill(SIGKILL);
    wait(std::chrono::seconds(10));
  }
  if (in_ >= 0) close(in_);
  if (out_ >= 0) close(out_);
}

std::optional<std::string> Subprocess::readLine(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto nl = buffered_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffered_.substr(0, nl);
      buffered_.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[512];
    const ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(n));
  }
}

void Subprocess::writeLine(const std::string& line) {
  const std::string data = line + "\n";
  (void)!write(in_, data.data(), data.size());
}

void Subprocess::closeStdin() {
  if (in_ >= 0) close(in_);
  in_ = -1;
}

std::optional<int> Subprocess::wait(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Subprocess::kill(int signal) {
  if (!status_ && pid_ > 0) ::kill(pid_, signal);
}

}  // namespace testsupport
