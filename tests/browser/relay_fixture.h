// What a browser test runs against: the real wsrelay program on its fixed port 7321, in a
// private registry root where a COM server is registered per user with the regsvr tool.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "subprocess.h"
#include "temp_root.h"

namespace browsertest {

// A library of the build (libaxcall.so, libzelctl.so, ...), by file name.
std::string LibraryPath(const std::string& name);

// The build's wsrelay in a private registry root (its single-instance lock lives there too).
class RelayUnderTest {
 public:
  RelayUnderTest() = default;
  ~RelayUnderTest();  // stops the program
  RelayUnderTest(const RelayUnderTest&) = delete;
  RelayUnderTest& operator=(const RelayUnderTest&) = delete;

  // Runs `regsvr -i:user library` in the private root; its exit code (-1 when it hung).
  int registerForUser(const std::string& library);
  std::string registerLog() const;  // regsvr's standard error of the last registration
  // Starts wsrelay and waits (bounded) until it accepts connections; false, with its error
  // output in *why, when it did not.
  bool start(std::chrono::milliseconds timeout, std::string* why);
  // Stops wsrelay (SIGTERM, then SIGKILL) so that its logs are complete.
  void stop();

  const std::string& root() const { return root_.path(); }
  std::string errorLog() const;   // its standard error so far
  std::string accessLog() const;  // its standard output so far

 private:
  testsupport::ScopedPlatformRoot root_;
  std::unique_ptr<testsupport::Subprocess> program_;
};

}  // namespace browsertest
