// A scripted stand-in for a key under the one transmit point: it keeps every command block
// handed to it (as the builder filled it, before the channel enciphers it) and answers each
// from a script, so command builders are checked byte for byte without a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "devlib/link/command_block.h"
#include "devlib/link/device_record.h"

namespace devlib::testing {

struct ScriptedAnswer {
  std::uint32_t status;
  std::vector<std::uint8_t> data;  // reply data, placed only when status is DEV_OK
};

class FakeKeyTransport {
 public:
  // Installs itself under the transmit point; one at a time.
  FakeKeyTransport();
  ~FakeKeyTransport();
  FakeKeyTransport(const FakeKeyTransport&) = delete;
  FakeKeyTransport& operator=(const FakeKeyTransport&) = delete;

  // Queues the answer to the next command; a command with nothing queued gets DEV_OK and no
  // reply data.
  void Reply(std::vector<std::uint8_t> data) { script_.push_back({0, std::move(data)}); }
  void Fail(std::uint32_t status) { script_.push_back({status, {}}); }

  // Every block handed over, in order.
  const std::vector<CommandBlock>& Sent() const { return sent_; }
  std::size_t SentCount() const { return sent_.size(); }

  // The record to hand to builders (never opened; only the fake sees it).
  DeviceRecord* Record() { return &record_; }

  // Called at the transmit point with the block as the builder filled it.
  std::uint32_t Exchange(CommandBlock& block);

 private:
  std::deque<ScriptedAnswer> script_;
  std::vector<CommandBlock> sent_;
  DeviceRecord record_{};
};

// The bytes of a block a builder handed over, from CLA up to its send length.
std::vector<std::uint8_t> WireBytes(const CommandBlock& block);

// Empty when the block is well formed (send length 8 + Lc, every byte past the command data up
// to the length fields zero, reply length 0); else what is wrong.
std::string BlockFault(const CommandBlock& block);

}  // namespace devlib::testing
