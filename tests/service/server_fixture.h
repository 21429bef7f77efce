// A WsRelay server on an ephemeral loopback port, its event loop on a thread of its own.
#pragma once

#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "vt_websocket_server.h"

namespace servicetest {

class RunningServer {
 public:
  explicit RunningServer(wsrelay::OriginPolicy origins = wsrelay::OriginPolicy(),
                         wsrelay::ServiceLimits limits = wsrelay::ServiceLimits());
  explicit RunningServer(wsrelay::ServiceLimits limits)
      : RunningServer(wsrelay::OriginPolicy(), limits) {}
  ~RunningServer();  // stops the loop
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  std::string uri(const std::string& path = "/") const;
  wsrelay::VTWebSocketServer& server() { return *server_; }
  // Waits (bounded) until the server hosts exactly count connections.
  bool waitForHosted(std::size_t count);
  // Stops the loop; the log texts are then safe to read.
  void stop();
  std::string accessLog() const { return access_.str(); }
  std::string errorLog() const { return error_.str(); }
  // From now on log lines are dropped instead of kept in memory, where they would count as
  // memory of the service.
  void discardLogs();

 private:
  std::ostringstream access_;
  std::ostringstream error_;
  std::unique_ptr<wsrelay::VTWebSocketServer> server_;
  std::thread loop_;
  std::uint16_t port_ = 0;
};

}  // namespace servicetest
