// A scripted, recording transport for tests of everything above the wire: each Exchange
// records the wire bytes it was handed and gives the next scripted answer. Use it with
// Link_SecureExchange directly, or install it where the channel picks its transports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "devlib/link/wire_transport.h"

namespace devlib::linktest {

class FakeWireTransport final : public WireTransport {
 public:
  // rules: usually a real transport's (Link_CardTransport().rules()), so that the channel
  // treats the fake as it treats that transport.
  explicit FakeWireTransport(const TransportRules& rules) : rules_(rules) {}

  const TransportRules& rules() const override { return rules_; }

  // Queues a reply: body bytes, then the status word in the transport's place.
  void QueueReply(const std::vector<std::uint8_t>& body, std::uint16_t statusWord);
  // Queues raw reply bytes with no status word read from them (a short reply).
  void QueueRawReply(const std::vector<std::uint8_t>& bytes, std::uint16_t statusWord);
  // Queues a failed transfer with the transport's code for it.
  void QueueFailure(std::uint32_t status, bool linkLost);

  WireResult Exchange(DeviceRecord& record, const std::uint8_t* wire, std::size_t wireLength,
                      std::uint8_t* reply) override;
  bool Reconnect(DeviceRecord& record) override;

  // The wire bytes of every exchange, in order.
  const std::vector<std::vector<std::uint8_t>>& sent() const { return sent_; }
  int reconnects() const { return reconnects_; }
  void set_reconnect_succeeds(bool succeeds) { reconnectSucceeds_ = succeeds; }
  // Runs inside every Exchange, where the channel's locks are held.
  void set_on_exchange(std::function<void()> hook) { onExchange_ = std::move(hook); }

 private:
  struct Answer {
    WireResult result;
    std::vector<std::uint8_t> bytes;
  };

  TransportRules rules_;
  std::deque<Answer> script_;
  std::vector<std::vector<std::uint8_t>> sent_;
  int reconnects_ = 0;
  bool reconnectSucceeds_ = true;
  std::function<void()> onExchange_;
};

}  // namespace devlib::linktest
