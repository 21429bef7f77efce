#include "server_fixture.h"

#include <chrono>
#include <stdexcept>

namespace servicetest {

RunningServer::RunningServer(wsrelay::OriginPolicy origins, wsrelay::ServiceLimits limits)
    : server_(std::make_unique<wsrelay::VTWebSocketServer>("127.0.0.1", "0", std::move(origins),
                                                           limits)) {
  server_->init();
  server_->setLogStreamsForTesting(&access_, &error_);
  if (!server_->open()) throw std::runtime_error("cannot listen: " + error_.str());
  port_ = server_->localPort();
  loop_ = std::thread([this] { server_->serve(); });
}

RunningServer::~RunningServer() { stop(); }

void RunningServer::stop() {
  if (!loop_.joinable()) return;
  server_->stop();
  loop_.join();
}

void RunningServer::discardLogs() {
  static std::ostream discard(nullptr);
  server_->setLogStreamsForTesting(&discard, &discard);
}

std::string RunningServer::uri(const std::string& path) const {
  return "ws://127.0.0.1:" + std::to_string(port_) + path;
}

bool RunningServer::waitForHosted(std::size_t count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (server_->hostedConnectionsForTesting() == count) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace servicetest
