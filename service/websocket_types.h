// The WebSocket library's server types as the service uses them: websocketpp's asio
// configuration (plain TCP) over standalone asio, with log lines that escape what clients
// wrote and connections that can give their memory back to the system when they go.
#pragma once

#include <string>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/logger/basic.hpp>
#include <websocketpp/server.hpp>

#include "log_text.h"

namespace wsrelay {

// The library's own logger, with every line's text passed through EscapeForLog first: the
// library writes request paths, User-Agent headers and close reasons into its lines.
template <typename Concurrency, typename Names>
class EscapingLogger : public websocketpp::log::basic<Concurrency, Names> {
  using Base = websocketpp::log::basic<Concurrency, Names>;

 public:
  using Base::Base;
  void write(websocketpp::log::level channel, const std::string& message) {
    if (!this->dynamic_test(channel)) return;
    if (IsPlainLogText(message)) {
      Base::write(channel, message);
    } else {
      Base::write(channel, EscapeForLog(message));
    }
  }
  void write(websocketpp::log::level channel, const char* message) {
    if (!this->dynamic_test(channel)) return;
    if (IsPlainLogText(message)) {
      Base::write(channel, message);
    } else {
      Base::write(channel, EscapeForLog(message));
    }
  }
};

// Base of every server connection. A connection that held much memory asks for the freed
// heap to go back to the system once it is gone: this destructor runs after the
// connection's own buffers and queues have been freed.
class ConnectionMemory {
 public:
  ConnectionMemory() = default;
  ConnectionMemory(const ConnectionMemory&) = delete;
  ConnectionMemory& operator=(const ConnectionMemory&) = delete;
  ~ConnectionMemory();
  void returnMemoryWhenGone() { returnMemory_ = true; }

 private:
  bool returnMemory_ = false;
};

struct RelayConfig : public websocketpp::config::asio {
  using type = RelayConfig;
  using base = websocketpp::config::asio;

  using elog_type = EscapingLogger<base::concurrency_type, websocketpp::log::elevel>;
  using alog_type = EscapingLogger<base::concurrency_type, websocketpp::log::alevel>;
  using connection_base = ConnectionMemory;

  struct transport_config : public base::transport_config {
    using alog_type = type::alog_type;
    using elog_type = type::elog_type;
  };
  using transport_type = websocketpp::transport::asio::endpoint<transport_config>;
};

using Endpoint = websocketpp::server<RelayConfig>;
// The library's shared pointer to one server connection.
using ConnectionPtr = Endpoint::connection_ptr;
// The library's shared pointer to one received message.
using MessagePtr = Endpoint::message_ptr;

}  // namespace wsrelay
