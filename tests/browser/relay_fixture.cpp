/*
 * Runs the build's regsvr and wsrelay programs inside the private root, sending each one's output
 * to files there that the log accessors read back. start launches wsrelay and polls its fixed port
 * until a connection succeeds, the program exits or the timeout passes.
 */
#include "relay_fixture.h"

#include <csignal>
#include <thread>

#include "ws_test_client.h"

namespace browsertest {

using testsupport::ReadWholeFile;

using namespace std::chrono_literals;

std::string LibraryPath(const std::string& name) {
  return testsupport::BuildDir() + "/lib/" + name;
}

RelayUnderTest::~RelayUnderTest() { stop(); }

int RelayUnderTest::registerForUser(const std::string& library) {
  testsupport::Subprocess regsvr(
      {testsupport::BuildDir() + "/bin/regsvr", "-s", "-i:user", library}, root() + "/regsvr.err",
      root() + "/regsvr.out");
  return regsvr.wait(5s).value_or(-1);
}

std::string RelayUnderTest::registerLog() const { return ReadWholeFile(root() + "/regsvr.err"); }

bool RelayUnderTest::start(std::chrono::milliseconds timeout, std::string* why) {
  program_ = std::make_unique<testsupport::Subprocess>(
      std::vector<std::string>{testsupport::BuildDir() + "/bin/wsrelay"}, root() + "/wsrelay.err",
      root() + "/wsrelay.out");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  servicetest::WsTestClient probe;
  while (std::chrono::steady_clock::now() < deadline) {
    if (probe.connect("ws://127.0.0.1:7321/")) {
      probe.close();
      return true;
    }
    // wait(0ms) checks for an exit without blocking, so a relay that already ended stops the
    // polling early.
    if (program_->wait(0ms)) break;  // it ended (port taken, second instance)
    std::this_thread::sleep_for(50ms);
  }
  *why = "wsrelay does not accept connections; its errors:\n" + errorLog();
  return false;
}

void RelayUnderTest::stop() {
  if (!program_) return;
  program_->kill(SIGTERM);
  // SIGKILL only when SIGTERM is not obeyed within 10 s.
  if (!program_->wait(10s)) {
    program_->kill(SIGKILL);
    program_->wait(10s);
  }
  // Reset so that the destructor's later call returns at once.
  program_.reset();
}

std::string RelayUnderTest::errorLog() const { return ReadWholeFile(root() + "/wsrelay.err"); }
std::string RelayUnderTest::accessLog() const { return ReadWholeFile(root() + "/wsrelay.out"); }

}  // namespace browsertest
