#include "devlib/link/secure_exchange.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "devlib/link/byte_helpers.h"
#include "devlib/link/channel_cipher.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "link_log.h"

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

// The code of an exchange, whether its link must be closed once the locks are released, and
// why it failed.
struct Outcome {
  std::uint32_t code = DEV_OK;
  bool closeLink = false;
  char cause[96] = {};
};

Outcome Make(std::uint32_t code, bool closeLink, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

Outcome Make(std::uint32_t code, bool closeLink, const char* format, ...) {
  Outcome outcome;
  outcome.code = code;
  outcome.closeLink = closeLink;
  va_list args;
  va_start(args, format);
  std::vsnprintf(outcome.cause, sizeof outcome.cause, format, args);
  va_end(args);
  return outcome;
}

// A reset or protocol switch may end the connection mid-exchange: every outcome but a refusal
// for security status closes the link and counts as done.
Outcome ApplyResetRule(bool reset, Outcome outcome) {
  if (reset && outcome.code != DEV_ERR_SECURITY_STATUS) {
    return Make(DEV_OK, true, "reset or protocol switch");
  }
  return outcome;
}

Outcome ExchangeLocked(DeviceRecord* record, CommandBlock& block, WireTransport& transport,
                       ChannelMode mode) {
  // Written on every way out, so that no path hands back the length a sender left there.
  block.replyLength = 0;
  ChannelLock lock(record);
  const TransportRules& rules = transport.rules();
  const bool reset = Link_IsResetCommand(block.ins, block.p1p2);
  const bool sealed = mode == ChannelMode::kSealed;
  ChannelKeyCopy channelKey;
  if (sealed && !Link_FindSession(rules.kind, *record, channelKey.bytes)) {
    return Make(rules.missingSessionCode, true, "no channel key for the link");
  }
  const std::uint32_t total =
      sealed ? Link_RoundUp(block.sendLength, kChannelBlockSize) : block.sendLength;
  if (total > kCommandHeaderSize + kCommandDataSize) {
    return Make(DEV_ERR_INVALID_PARAM, false, "send length %u reaches the length fields",
                block.sendLength);
  }
  if (sealed) {
    Link_EncryptChain(&block.cla, &block.cla, channelKey.bytes, static_cast<std::int32_t>(total));
  }

  std::uint8_t reply[kWireReplySize] = {};
  WireResult wire = transport.Exchange(*record, &block.cla, total, reply);
  if (wire.status != DEV_OK && rules.retryAfterReconnect && transport.Reconnect(*record)) {
    std::memset(reply, 0, sizeof reply);
    wire = transport.Exchange(*record, &block.cla, total, reply);
  }
  if (wire.status != DEV_OK) {
    return ApplyResetRule(
        reset, Make(wire.status, wire.linkLost, "%s failed (0x%llX)",
                    wire.failedCall != nullptr ? wire.failedCall : "transfer", wire.callStatus));
  }
  // Not even a status word: the connection is not to be trusted, reset or not.
  if (wire.replyLength < kStatusWordSize) {
    return Make(DEV_ERR_COMM, true, "reply of %zu bytes, no status word", wire.replyLength);
  }

  const std::size_t bodyLength = wire.replyLength - kStatusWordSize;
  const std::uint8_t* key = sealed ? channelKey.bytes : nullptr;
  Outcome outcome = Make(Link_StatusToError(wire.statusWord), wire.linkLost, "status word 0x%04X",
                         wire.statusWord);
  if (!rules.openOnlyOnSuccess) {
    const std::uint32_t opened =
        Link_OpenReplyBody(reply, bodyLength, key, rules.plainBodyMax, block);
    if (opened != DEV_OK) {
      outcome = Make(opened, wire.linkLost,
                     "reply body of %zu bytes cannot be opened (status word 0x%04X)", bodyLength,
                     wire.statusWord);
    }
  }
  outcome = ApplyResetRule(reset, outcome);
  if (bodyLength == 0 && rules.bareStatusClosingLink != 0 &&
      wire.statusWord == rules.bareStatusClosingLink) {
    outcome.closeLink = true;
  }
  if (outcome.closeLink || outcome.code != DEV_OK || !rules.openOnlyOnSuccess || bodyLength == 0) {
    return outcome;
  }
  const std::uint32_t opened =
      Link_OpenReplyBody(reply, bodyLength, key, rules.plainBodyMax, block);
  if (opened == DEV_OK) return outcome;
  return Make(opened, false, "reply body of %zu bytes cannot be opened", bodyLength);
}

}  // namespace

std::uint32_t Link_SecureExchange(DeviceRecord* record, CommandBlock& block,
                                  WireTransport& transport, ChannelMode mode) {
  const Outcome outcome = ExchangeLocked(record, block, transport, mode);
  if (outcome.closeLink) Link_Close(record);
  if (outcome.code == DEV_OK) return DEV_OK;
  return Link_Fail(__func__, outcome.code, "%s: %s%s", transport.rules().name, outcome.cause,
                   outcome.closeLink ? "; link closed" : "");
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
  const std::uint32_t status = Link_OpenSealedReply(body, bodyLength - kLengthFieldSize, channelKey,
                                                    kCommandDataSize, &plain);
  if (status != DEV_OK) return status;
  std::memcpy(block.data, body, plain);
  block.replyLength = static_cast<std::uint16_t>(plain);
  return DEV_OK;
}

}  // namespace devlib
