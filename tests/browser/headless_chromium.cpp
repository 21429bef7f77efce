#include "headless_chromium.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace browsertest {
namespace {

using namespace std::chrono_literals;

// The browser's crash handlers start sessions of their own, so the process group does not
// reach them; they are told apart by the private directory in their command line, which only
// processes of this browser carry.
void KillProcessesNaming(const std::string& privateDir) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string cmdline = testsupport::ReadWholeFile(entry.path().string() + "/cmdline");
    if (cmdline.find(privateDir + "/") != std::string::npos)
      kill(static_cast<pid_t>(std::stol(name)), SIGKILL);
  }
}

}  // namespace

std::optional<std::string> FindChromium() {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path && *path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/chromium";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

HeadlessChromium::HeadlessChromium(const std::string& executable,
                                   std::chrono::milliseconds timeout) {
  const std::string profile = work_.path() + "/profile";
  const std::string home = work_.path() + "/home";
  const std::string log = work_.path() + "/chromium.log";
  if (mkdir(profile.c_str(), 0700) != 0 || mkdir(home.c_str(), 0700) != 0)
    throw std::runtime_error("cannot make the browser's private directories");

  const std::vector<std::string> args = {
      executable,
      "--headless",
      "--no-sandbox",  // tests run as root, where the browser's sandbox refuses to start
      "--disable-gpu",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--user-data-dir=" + profile,
      "--remote-debugging-address=127.0.0.1",
      "--remote-debugging-port=0",
      "about:blank",
  };
  // The browser writes nothing into the real home: its profile, key store and caches stay in
  // the private directory.
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const auto name = entry.substr(0, entry.find('='));
    if (name != "HOME" && name != "XDG_CONFIG_HOME" && name != "XDG_CACHE_HOME" &&
        name != "XDG_DATA_HOME")
      env.push_back(entry);
  }
  env.push_back("HOME=" + home);
  env.push_back("XDG_CONFIG_HOME=" + home + "/.config");
  env.push_back("XDG_CACHE_HOME=" + home + "/.cache");
  env.push_back("XDG_DATA_HOME=" + home + "/.local/share");

  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  const pid_t parent = getpid();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Only async-signal-safe calls until exec.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int in = open("/dev/null", O_RDONLY);
    if (out < 0 || in < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(out, 2);
    // The browser inherits no descriptor of the test (an ASan runtime keeps some open).
    close_range(3, ~0U, 0);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid_, pid_);  // either side may run first

  // The browser writes its port and path to DevToolsActivePort in the profile once it listens.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::istringstream active(testsupport::ReadWholeFile(profile + "/DevToolsActivePort"));
    std::string port, path;
    if (std::getline(active, port) && std::getline(active, path) && !port.empty() &&
        path.rfind("/devtools/browser/", 0) == 0) {
      devtoolsUrl_ = "ws://127.0.0.1:" + port + path;
      return;
    }
    int status = 0;
    const bool exited = waitpid(pid_, &status, WNOHANG) == pid_;
    if (exited) pid_ = -1;
    if (exited || std::chrono::steady_clock::now() >= deadline) {
      const std::string why = exited ? "the browser exited early" : "the browser did not start";
      const std::string text = output();
      stop();
      throw std::runtime_error(why + "; its output:\n" + text);
    }
    std::this_thread::sleep_for(50ms);
  }
}

HeadlessChromium::~HeadlessChromium() { stop(); }

void HeadlessChromium::stop() {
  if (pid_ > 0) {
    kill(-pid_, SIGKILL);
    kill(pid_, SIGKILL);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (waitpid(pid_, nullptr, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    pid_ = -1;
  }
  KillProcessesNaming(work_.path());
}

std::string HeadlessChromium::output() const {
  return testsupport::ReadWholeFile(work_.path() + "/chromium.log");
}

}  // namespace browsertest
