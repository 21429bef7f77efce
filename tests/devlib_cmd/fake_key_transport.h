// A scripted stand-in for a key, installed as the transport under the channel's one choke
// point: the block each builder hands to Link_Transmit goes through the real channel
// (locks, session, encryption, status mapping, the reset and close rule); the stand-in
// deciphers the wire with the key's side of the cipher (independent of the host's), keeps every
// command, and answers each from a script with a reply sealed the way a key seals it. Builders
// are so checked byte for byte without a device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "devlib/link/command_block.h"
#include "devlib/link/device_record.h"
#include "devlib/link/status.h"
#include "devlib/link/wire_transport.h"
#include "fake_wire_transport.h"

namespace devlib::testkit {

// One command as the key received it, deciphered.
struct SentCommand {
  CommandBlock block;      // header and data from the wire, every other byte 0; sendLength 8 + Lc
  std::size_t wireLength;  // bytes on the wire (8 + Lc rounded up to 8 when well formed)
  std::vector<std::uint8_t> padding;  // the wire bytes past 8 + Lc
};

class FakeKeyTransport {
 public:
  // Opens a record of the transport kind (kTransportHid or kTransportCard) with a channel key
  // and installs a scripted wire transport with that transport's rules under the choke point;
  // one at a time.
  explicit FakeKeyTransport(std::uint16_t kind = kTransportHid);
  // Uninstalls the transport and closes the record if the link is still open.
  ~FakeKeyTransport();
  FakeKeyTransport(const FakeKeyTransport&) = delete;
  FakeKeyTransport& operator=(const FakeKeyTransport&) = delete;

  // Queues the answer to the next command. A command with nothing queued is answered with
  // success and no data.
  void Reply(std::vector<std::uint8_t> data);
  // The key answers with a status word that the channel maps to status (not DEV_OK).
  void Fail(std::uint32_t status);
  // The key answers with sealed reply data and a status word that maps to status.
  void FailWithData(std::vector<std::uint8_t> data, std::uint32_t status);
  // The key answers with nothing but this status word.
  void BareStatus(std::uint16_t statusWord);
  // Answers every command for which nothing is queued with success and the reply data that
  // answer makes of the command (a key whose reply depends on what it received).
  void AnswerWith(std::function<std::vector<std::uint8_t>(const SentCommand&)> answer);

  const std::vector<SentCommand>& Sent() const { return sent_; }
  std::size_t SentCount() const { return sent_.size(); }

  // The open record to hand to builders; nullptr once the link has been closed.
  DeviceRecord* Record() const;
  // The record's device handle (retired once the link has been closed).
  std::uint32_t Handle() const { return handle_; }

 private:
  struct Answer {
    std::vector<std::uint8_t> body;  // sealed reply data and its length field, or nothing
    std::uint16_t statusWord;
  };
  void OnExchange();

  linktest::FakeWireTransport wire_;
  std::deque<Answer> script_;
  std::function<std::vector<std::uint8_t>(const SentCommand&)> answer_;
  std::vector<SentCommand> sent_;
  std::uint8_t channelKey_[8];
  std::uint32_t handle_ = 0;
};

// The command as the key read it: CLA up to the end of its data (8 + Lc bytes).
std::vector<std::uint8_t> WireBytes(const SentCommand& sent);

// Empty when the command is well formed (CLA 0, Lc at most 1024, wire length 8 + Lc rounded up
// to 8, padding zero); else what is wrong.
std::string BlockFault(const SentCommand& sent);

}  // namespace devlib::testkit
