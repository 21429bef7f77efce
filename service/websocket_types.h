// The WebSocket library's server types as the service uses them: websocketpp's asio
// configuration (plain TCP) over standalone asio, with log lines that escape what clients
// wrote and fold repeats, incoming messages charged to the service's input budget, and
// connections that count against the service's bounds and can give their memory back to
// the system when they go.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>
#include <websocketpp/config/asio_no_tls.hpp>
#include <websocketpp/logger/basic.hpp>
#include <websocketpp/server.hpp>

#include "connection_slots.h"
#include "log_fold.h"
#include "log_text.h"
#include "output_budget.h"
#include "relay_message.h"
#include "relay_request.h"

namespace wsrelay {

// The library's own logger. Every line's text passes through EscapeForLog first (the library
// writes request paths, User-Agent headers and close reasons into its lines), and a kind of
// line that keeps coming is written a few times, then only counted until flushFolded.
template <typename Concurrency, typename Names>
class RelayLogger : public websocketpp::log::basic<Concurrency, Names> {
  using Base = websocketpp::log::basic<Concurrency, Names>;

 public:
  using Base::Base;
  void write(websocketpp::log::level channel, const std::string& message) {
    if (!this->dynamic_test(channel)) return;
    const std::string line = IsPlainLogText(message) ? message : EscapeForLog(message);
    {
      std::lock_guard<std::mutex> lock(foldMutex_);
      if (!fold_.admit(channel, line)) return;
    }
    Base::write(channel, line);
  }
  void write(websocketpp::log::level channel, const char* message) {
    if (this->dynamic_test(channel)) write(channel, std::string(message));
  }
  // Writes how many lines of each text were held back, as lines of their own channel.
  void flushFolded() {
    std::vector<LogFold::Count> counts;
    {
      std::lock_guard<std::mutex> lock(foldMutex_);
      counts = fold_.flush();
    }
    for (const LogFold::Count& count : counts) Base::write(count.channel, count.line);
  }

 private:
  std::mutex foldMutex_;
  LogFold fold_;
};

// Base of every server connection: what the service keeps with it. A connection that held
// much memory asks for the freed heap to go back to the system once it is gone: this
// destructor runs after the connection's own buffers and queues have been freed.
class ConnectionBase {
 public:
  ConnectionBase() = default;
  ConnectionBase(const ConnectionBase&) = delete;
  ConnectionBase& operator=(const ConnectionBase&) = delete;
  ~ConnectionBase();
  void returnMemoryWhenGone() { returnMemory_ = true; }
  // The connection's slots under the service's bounds, held while it lives.
  ConnectionSlots::Hold& slots() { return slots_; }
  // The pool that its unsent output shares with the other connections'.
  void drawOutputFrom(std::shared_ptr<OutputBudget> budget) { outputBudget_ = std::move(budget); }
  OutputBudget* outputBudget() const { return outputBudget_.get(); }
  // Frames queued and not yet written whole, replies being written included.
  void countOutputWith(std::shared_ptr<OutputTally> tally) { outputTally_ = std::move(tally); }
  std::size_t unsentOutput() const { return outputTally_ ? outputTally_->held : 0; }

 private:
  bool returnMemory_ = false;
  ConnectionSlots::Hold slots_;
  std::shared_ptr<OutputBudget> outputBudget_;
  std::shared_ptr<OutputTally> outputTally_;
};

struct RelayConfig : public websocketpp::config::asio {
  using type = RelayConfig;
  using base = websocketpp::config::asio;

  using elog_type = RelayLogger<base::concurrency_type, websocketpp::log::elevel>;
  using alog_type = RelayLogger<base::concurrency_type, websocketpp::log::alevel>;
  using connection_base = ConnectionBase;
  using request_type = RelayRequest;

  using message_type = RelayMessage;
  using con_msg_manager_type = RelayMessageManager<RelayMessage>;
  using endpoint_msg_manager_type =
      websocketpp::message_buffer::alloc::endpoint_msg_manager<con_msg_manager_type>;

  struct transport_config : public base::transport_config {
    using alog_type = type::alog_type;
    using elog_type = type::elog_type;
    using request_type = type::request_type;
  };
  using transport_type = websocketpp::transport::asio::endpoint<transport_config>;
};

using Endpoint = websocketpp::server<RelayConfig>;
// The library's shared pointer to one server connection.
using ConnectionPtr = Endpoint::connection_ptr;
// The library's shared pointer to one received message.
using MessagePtr = Endpoint::message_ptr;

}  // namespace wsrelay
