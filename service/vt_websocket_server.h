// The WebSocket server: turns the endpoint's open, message and close events into
// notifications for the plugins manager. One thread runs everything.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

#include "connection_limits.h"
#include "input_budget.h"
#include "origin_policy.h"
#include "plugin/plugins_manager.h"
#include "websocket_types.h"

namespace wsrelay {

inline constexpr const char* kHost = "127.0.0.1";
inline constexpr const char* kService = "7321";

class VTWebSocketServer {
 public:
  // Tests pass their own service ("0" picks a free port); the program uses the constants.
  explicit VTWebSocketServer(std::string host = kHost, std::string service = kService,
                             OriginPolicy origins = OriginPolicy(),
                             ServiceLimits limits = ServiceLimits());
  // Connections still open go before the endpoint whose event loop they belong to.
  ~VTWebSocketServer();
  VTWebSocketServer(const VTWebSocketServer&) = delete;
  VTWebSocketServer& operator=(const VTWebSocketServer&) = delete;

  // init, open, serve. False (after one error-log line) when the port cannot be opened;
  // otherwise returns only when the event loop ends.
  bool run();
  // Observers, transport, log channels, handlers.
  void init();
  // Listens and starts accepting. False, with one error-log line, when it cannot.
  bool open();
  // The event loop on the calling thread, until stop().
  void serve();
  // The port actually listened on (after open).
  std::uint16_t localPort();
  // Ends the event loop and writes the counts of log lines held back; callable from any
  // thread. The program itself never stops.
  void stop();

  void onOpen(websocketpp::connection_hdl hdl);
  void onMessage(websocketpp::connection_hdl hdl, MessagePtr message);
  void onClose(websocketpp::connection_hdl hdl);
  // A connection that ends before it opened.
  void onFail(websocketpp::connection_hdl hdl);
  // Refuses, with one error-log line, a page whose origin is not allowed (HTTP 403), a page
  // origin that holds its share of connections (503), and the pre-standard protocol draft
  // whose messages the library does not bound (400).
  bool onValidate(websocketpp::connection_hdl hdl);
  // Answers a ping unless the connection's unsent output is at its bound.
  bool onPing(websocketpp::connection_hdl hdl, std::string payload);

  // Log lines go to these streams instead of standard output and error.
  void setLogStreamsForTesting(std::ostream* access, std::ostream* error);
  // Connections with a plug-in host, counted on the event loop; not from the loop thread.
  // Nothing when the loop does not answer within a few seconds (it is stopped or stuck).
  std::optional<std::size_t> hostedConnectionsForTesting();

 private:
  // An exception must not end the service: it is logged and the next event is served.
  template <typename Body>
  void guarded(const char* where, Body body);
  // The accept loop. While accepting fails (no file descriptor left, above all) it retries
  // at a slow pace, with one error-log line per such episode.
  void acceptNext(ConnectionPtr connection);
  void onAccepted(ConnectionPtr connection, const asio::error_code& ec);
  // Every quarter of the time a large message may take: drops the ones past it.
  void sweepUnfinishedMessages();
  // Once a minute: the counts of repeated log lines held back.
  void flushFoldedLogLinesLater();
  void flushFoldedLogLines();

  plugin::PluginsManager pluginsManager;
  Endpoint endpoint;  // destroyed before the plugins manager
  std::string host;
  std::string service;
  OriginPolicy origins;
  std::shared_ptr<ConnectionSlots> slots;
  std::shared_ptr<InputBudget> inputBudget;
  long unfinishedMessageMs;
  long logFoldMs;
  std::shared_ptr<OutputBudget> outputBudget;
  std::shared_ptr<asio::ip::tcp::acceptor> acceptor;  // the endpoint's, kept at listen
  bool acceptFailing = false;                         // an episode of failed accepts is on
  bool acceptHeld = false;  // an episode of every connection slot taken is on
};

}  // namespace wsrelay
