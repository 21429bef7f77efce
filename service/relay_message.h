// The WebSocket library's message buffer as the service uses it: the library's own message,
// but a data message that is still arriving is charged to the service's input budget, and
// one that does not fit is dropped (its bytes no longer kept) while its connection is closed.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <websocketpp/close.hpp>
#include <websocketpp/frame.hpp>

#include "input_budget.h"

namespace wsrelay {

// Bytes of the frames queued on one connection, from when each is queued until its last
// byte is written (or the connection drops it): replies being written count as well as those
// still waiting, which the library's own count leaves out.
struct OutputTally {
  std::size_t held = 0;
};

// What one connection's incoming messages answer to.
struct InputOwner {
  std::shared_ptr<InputBudget> budget;
  std::function<bool()> open;  // whether the connection still takes messages
  // Closes it: a message of it did not fit the budget, or did not arrive in time.
  std::function<void(websocketpp::close::status::value, const char* reason)> refuse;
};

// One per connection, made by the library; the service attaches the owner when it accepts.
template <typename Message>
class RelayMessageManager : public std::enable_shared_from_this<RelayMessageManager<Message>> {
 public:
  using ptr = std::shared_ptr<RelayMessageManager>;
  using weak_ptr = std::weak_ptr<RelayMessageManager>;
  using message_ptr = std::shared_ptr<Message>;

  message_ptr get_message() { return std::make_shared<Message>(this->shared_from_this()); }
  message_ptr get_message(websocketpp::frame::opcode::value op, std::size_t size) {
    return std::make_shared<Message>(this->shared_from_this(), op, size);
  }
  bool recycle(Message*) { return false; }

  void attach(InputOwner owner) { owner_ = std::move(owner); }
  const InputOwner& owner() const { return owner_; }
  const std::shared_ptr<OutputTally>& outputTally() const { return outputTally_; }

 private:
  InputOwner owner_;
  std::shared_ptr<OutputTally> outputTally_ = std::make_shared<OutputTally>();
};

class RelayMessage : public std::enable_shared_from_this<RelayMessage> {
 public:
  using ptr = std::shared_ptr<RelayMessage>;
  using con_msg_manager_type = RelayMessageManager<RelayMessage>;
  using con_msg_man_ptr = con_msg_manager_type::ptr;
  using con_msg_man_weak_ptr = con_msg_manager_type::weak_ptr;

  explicit RelayMessage(const con_msg_man_ptr& manager) : manager_(manager) {}
  // Made by the library for a frame that starts arriving (or for one it is about to send,
  // which then gets its payload through set_payload or append_payload).
  RelayMessage(const con_msg_man_ptr& manager, websocketpp::frame::opcode::value op,
               std::size_t size = 128)
      : manager_(manager), opcode_(op), incoming_(!websocketpp::frame::opcode::is_control(op)) {
    payload_.reserve(size);
  }
  ~RelayMessage() {
    releaseCharge();
    if (outputTally_) outputTally_->held -= outputCharged_;
  }
  RelayMessage(const RelayMessage&) = delete;
  RelayMessage& operator=(const RelayMessage&) = delete;

  bool get_prepared() const { return prepared_; }
  // The library prepares a frame, header and payload complete, just before it queues it.
  void set_prepared(bool value) {
    prepared_ = value;
    if (value && !outputTally_) countOutput();
  }
  bool get_compressed() const { return compressed_; }
  void set_compressed(bool value) { compressed_ = value; }
  bool get_terminal() const { return terminal_; }
  void set_terminal(bool value) { terminal_ = value; }
  bool get_fin() const { return fin_; }
  void set_fin(bool value) { fin_ = value; }
  websocketpp::frame::opcode::value get_opcode() const { return opcode_; }
  void set_opcode(websocketpp::frame::opcode::value op) { opcode_ = op; }
  const std::string& get_header() const { return header_; }
  void set_header(const std::string& header) { header_ = header; }
  const std::string& get_extension_data() const { return extensionData_; }
  const std::string& get_payload() const { return payload_; }
  // The library appends each received part here: for an incoming data message the buffer's
  // growth is charged first.
  std::string& get_raw_payload() { return incoming_ ? chargedPayload() : payload_; }
  void set_payload(const std::string& payload) {
    outgoing();
    payload_ = payload;
  }
  void set_payload(const void* payload, std::size_t length) {
    outgoing();
    payload_.assign(static_cast<const char*>(payload), length);
  }
  void append_payload(const std::string& payload) {
    outgoing();
    payload_.append(payload);
  }
  void append_payload(const void* payload, std::size_t length) {
    outgoing();
    payload_.append(static_cast<const char*>(payload), length);
  }
  bool recycle() {
    const con_msg_man_ptr manager = manager_.lock();
    return manager && manager->recycle(this);
  }
  con_msg_man_ptr manager() const { return manager_.lock(); }
  // Whether the message was dropped for the budget: it holds none of its bytes.
  bool dropped() const { return dropped_; }

 private:
  std::string& chargedPayload();
  void countOutput();
  void outgoing() {
    releaseCharge();
    incoming_ = false;
  }
  void releaseCharge() {
    if (budget_) {
      budget_->release(charged_);
      budget_->unwatch(this);
    }
    charged_ = 0;
  }
  // Drops the bytes of a message that did not fit or did not arrive in time.
  void drop();
  void expire();

  con_msg_man_weak_ptr manager_;
  std::string header_;
  std::string extensionData_;
  std::string payload_;
  websocketpp::frame::opcode::value opcode_ = websocketpp::frame::opcode::text;
  bool prepared_ = false;
  bool fin_ = true;
  bool terminal_ = false;
  bool compressed_ = false;
  bool incoming_ = false;
  bool dropped_ = false;
  std::shared_ptr<InputBudget> budget_;
  std::size_t charged_ = 0;
  std::string scratch_;  // where a dropped message's parts land, emptied each time
  std::shared_ptr<OutputTally> outputTally_;
  std::size_t outputCharged_ = 0;
};

}  // namespace wsrelay
