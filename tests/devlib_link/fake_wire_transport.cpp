/*
 * Implements the scripted transport. The Queue calls add answers to the back of a FIFO script.
 * Each Exchange records the wire bytes, runs the hook, then takes the answer at the front and
 * copies its bytes into the reply buffer. When the script is empty, Exchange answers with
 * DEV_ERR_COMM and a lost link.
 */
#include "fake_wire_transport.h"

#include <cstring>

namespace devlib::linktest {

void FakeWireTransport::QueueReply(const std::vector<std::uint8_t>& body,
                                   std::uint16_t statusWord) {
  Answer answer;
  answer.bytes = body;
  const auto high = static_cast<std::uint8_t>(statusWord >> 8);
  const auto low = static_cast<std::uint8_t>(statusWord);
  // The card puts SW1 first, the HID transport SW2 first; the channel reads only the word.
  if (rules_.kind == kTransportHid) {
    // For example, status 0x9000 adds 00 90 for HID and 90 00 for any other transport. replyLength
    // counts these two bytes.
    answer.bytes.insert(answer.bytes.end(), {low, high});
  } else {
    answer.bytes.insert(answer.bytes.end(), {high, low});
  }
  answer.result.replyLength = answer.bytes.size();
  answer.result.statusWord = statusWord;
  script_.push_back(answer);
}

void FakeWireTransport::QueueRawReply(const std::vector<std::uint8_t>& bytes,
                                      std::uint16_t statusWord) {
  Answer answer;
  answer.bytes = bytes;
  answer.result.replyLength = bytes.size();
  answer.result.statusWord = statusWord;
  script_.push_back(answer);
}

void FakeWireTransport::QueueFailure(std::uint32_t status, bool linkLost) {
  Answer answer;
  answer.result.status = status;
  answer.result.linkLost = linkLost;
  script_.push_back(answer);
}

WireResult FakeWireTransport::Exchange(DeviceRecord&, const std::uint8_t* wire,
                                       std::size_t wireLength, std::uint8_t* reply) {
  // The bytes are recorded before the script is checked, so sent() also lists exchanges that got
  // the lost-link answer.
  sent_.emplace_back(wire, wire + wireLength);
  if (onExchange_) onExchange_();
  if (script_.empty()) {
    WireResult lost;
    lost.status = DEV_ERR_COMM;
    lost.linkLost = true;
    return lost;
  }
  Answer answer = script_.front();
  script_.pop_front();
  // A queued failure has no bytes, so the reply buffer is left untouched.
  if (!answer.bytes.empty()) std::memcpy(reply, answer.bytes.data(), answer.bytes.size());
  return answer.result;
}

bool FakeWireTransport::Reconnect(DeviceRecord&) {
  ++reconnects_;
  return reconnectSucceeds_;
}

}  // namespace devlib::linktest
