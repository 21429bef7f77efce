#include "devlib/link/secure_exchange.h"

#include <cstring>

#include "devlib/link/byte_helpers.h"
#include "devlib/link/channel_cipher.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"

namespace devlib {
namespace {

constexpr std::size_t kStatusWordSize = 2;
constexpr std::size_t kLengthFieldSize = 2;

// Holds the global mutex, then the record's key mutex, for one exchange.
class ChannelLock {
 public:
  explicit ChannelLock(const DeviceRecord* record) : record_(record) { Link_Lock(record_); }
  ~ChannelLock() { Link_Unlock(record_); }
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;

 private:
  const DeviceRecord* record_;
};

// The link's channel key for one exchange, wiped when the exchange ends.
struct ChannelKeyCopy {
  std::uint8_t bytes[kChannelKeySize] = {};
  ~ChannelKeyCopy() { Link_WipeSecret(bytes, sizeof bytes); }
};

// The code of an exchange and whether its link must be closed once the locks are released.
struct Outcome {
  std::uint32_t code;
  bool closeLink;
};

// A reset or protocol switch may end the connection mid-exchange: every outcome but a refusal
// for security status closes the link and counts as done.
Outcome ApplyResetRule(bool reset, Outcome outcome) {
  if (reset && outcome.code != DEV_ERR_SECURITY_STATUS) return {DEV_OK, true};
  return outcome;
}

Outcome ExchangeLocked(DeviceRecord* record, CommandBlock& block, WireTransport& transport,
                       ChannelMode mode) {
  ChannelLock lock(record);
  const TransportRules& rules = transport.rules();
  const bool reset = Link_IsResetCommand(block.ins, block.p1p2);
  const bool sealed = mode == ChannelMode::kSealed;
  ChannelKeyCopy channelKey;
  if (sealed && !Link_FindSession(rules.kind, *record, channelKey.bytes)) {
    return {rules.missingSessionCode, true};
  }
  const std::uint32_t total =
      sealed ? Link_RoundUp(block.sendLength, kChannelBlockSize) : block.sendLength;
  if (total > kCommandHeaderSize + kCommandDataSize) return {DEV_ERR_INVALID_PARAM, false};
  if (sealed) {
    Link_EncryptChain(&block.cla, &block.cla, channelKey.bytes, static_cast<std::int32_t>(total));
  }

  std::uint8_t reply[kWireReplySize] = {};
  WireResult wire = transport.Exchange(*record, &block.cla, total, reply);
  if (wire.status != DEV_OK && rules.retryAfterReconnect && transport.Reconnect(*record)) {
    std::memset(reply, 0, sizeof reply);
    wire = transport.Exchange(*record, &block.cla, total, reply);
  }
  if (wire.status != DEV_OK) return ApplyResetRule(reset, {wire.status, wire.linkLost});
  // Not even a status word: the connection is not to be trusted, reset or not.
  if (wire.replyLength < kStatusWordSize) return {DEV_ERR_COMM, true};

  const std::size_t bodyLength = wire.replyLength - kStatusWordSize;
  const std::uint8_t* key = sealed ? channelKey.bytes : nullptr;
  std::uint32_t code = Link_StatusToError(wire.statusWord);
  if (!rules.openOnlyOnSuccess) {
    const std::uint32_t opened =
        Link_OpenReplyBody(reply, bodyLength, key, rules.plainBodyMax, block);
    if (opened != DEV_OK) code = opened;
  }
  Outcome outcome = ApplyResetRule(reset, {code, wire.linkLost});
  if (bodyLength == 0 && rules.bareStatusClosingLink != 0 &&
      wire.statusWord == rules.bareStatusClosingLink) {
    outcome.closeLink = true;
  }
  if (outcome.closeLink || outcome.code != DEV_OK || !rules.openOnlyOnSuccess ||
      bodyLength == 0) {
    return outcome;
  }
  return {Link_OpenReplyBody(reply, bodyLength, key, rules.plainBodyMax, block), false};
}

}  // namespace

std::uint32_t Link_SecureExchange(DeviceRecord* record, CommandBlock& block,
                                  WireTransport& transport, ChannelMode mode) {
  const Outcome outcome = ExchangeLocked(record, block, transport, mode);
  if (outcome.closeLink) Link_Close(record);
  return outcome.code;
}

WireResult Link_LockedWireExchange(DeviceRecord* record, WireTransport& transport,
                                   const std::uint8_t* wire, std::size_t wireLength,
                                   std::uint8_t* reply) {
  ChannelLock lock(record);
  return transport.Exchange(*record, wire, wireLength, reply);
}

std::uint32_t Link_OpenReplyBody(std::uint8_t* body, std::size_t bodyLength,
                                 const std::uint8_t* channelKey, std::size_t plainBodyMax,
                                 CommandBlock& block) {
  if (channelKey == nullptr || bodyLength <= plainBodyMax) {
    if (bodyLength > kCommandDataSize) return DEV_ERR_LENGTH;
    if (bodyLength > 0) std::memcpy(block.data, body, bodyLength);
    block.replyLength = static_cast<std::uint16_t>(bodyLength);
    return DEV_OK;
  }
  if (bodyLength < kLengthFieldSize) return DEV_ERR_COMM;
  std::size_t plain = 0;
  const std::uint32_t status = Link_OpenSealedReply(body, bodyLength - kLengthFieldSize,
                                                    channelKey, kCommandDataSize, &plain);
  if (status != DEV_OK) return status;
  std::memcpy(block.data, body, plain);
  block.replyLength = static_cast<std::uint16_t>(plain);
  return DEV_OK;
}

}  // namespace devlib
