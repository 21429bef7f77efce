// Debian's chromium, headless, with a fresh profile, for a test: started in a process group of
// its own so that every process of the browser ends with the object.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>

#include "temp_root.h"

namespace browsertest {

// The chromium launcher found on PATH; nothing when the browser is not installed.
std::optional<std::string> FindChromium();
// Why a browser test skips when FindChromium finds nothing.
inline constexpr const char* kChromiumMissing =
    "chromium is not installed, so the browser cannot be tested (bash scripts/deps installs it)";

class HeadlessChromium {
 public:
  // Starts the browser on about:blank with its DevTools endpoint on an ephemeral loopback
  // port, its profile, home and caches in a private directory. Throws std::runtime_error
  // (with the browser's own output) when it exits or has not published its endpoint within
  // timeout. The browser dies with this process even when the test is killed.
  HeadlessChromium(const std::string& executable, std::chrono::milliseconds timeout);
  // Kills the browser's whole process group, reaps it and removes the private directory.
  ~HeadlessChromium();
  HeadlessChromium(const HeadlessChromium&) = delete;
  HeadlessChromium& operator=(const HeadlessChromium&) = delete;

  // ws://127.0.0.1:<port>/devtools/browser/<id>
  const std::string& devtoolsUrl() const { return devtoolsUrl_; }
  // What the browser wrote to stdout and stderr so far.
  std::string output() const;

 private:
  void stop();

  testsupport::TempDir work_;  // removed after stop()
  pid_t pid_ = -1;
  std::string devtoolsUrl_;
};

}  // namespace browsertest
