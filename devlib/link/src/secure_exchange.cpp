#include "devlib/link/secure_exchange.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "devlib/crypto/secret.h"
#include "devlib/link/byte_helpers.h"
#include "devlib/link/channel_cipher.h"
#include "devlib/link/failure_log.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"

namespace devlib {
namespace {

constexpr std::size_t kStatusWordSize = 2;
constexpr std::size_t kLengthFieldSize = 2;

// Holds the global mutex, then the record's key mutex, for one exchange, when status() is
// DEV_OK; holds nothing otherwise.
class ChannelLock {
 public:
  explicit ChannelLock(const DeviceRecord* record) : record_(record), status_(Link_Lock(record)) {}
  ~ChannelLock() {
    if (status_ == DEV_OK) Link_Unlock(record_);
  }
  ChannelLock(const ChannelLock&) = delete;
  ChannelLock& operator=(const ChannelLock&) = delete;
  std::uint32_t status() const { return status_; }

 private:
  const DeviceRecord* record_;
  const std::uint32_t status_;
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

// The rules that settle an outcome once the key has answered: a reset or protocol switch, and
// the bare status word of a transport that ends the link with it.
Outcome Settle(Outcome outcome, bool reset, const TransportRules& rules, const WireResult& wire,
               std::size_t bodyLength) {
  outcome = ApplyResetRule(reset, outcome);
  if (bodyLength == 0 && rules.bareStatusClosingLink != 0 &&
      wire.statusWord == rules.bareStatusClosingLink) {
    outcome.closeLink = true;
  }
  return outcome;
}

// One transfer of the wire bytes; a transport whose rules allow it reconnects and sends once
// more after a failed transfer.
WireResult SendWithRetry(DeviceRecord* record, WireTransport& transport, const std::uint8_t* wire,
                         std::size_t length, std::uint8_t reply[kWireReplySize]) {
  WireResult result = transport.Exchange(*record, wire, length, reply);
  if (result.status != DEV_OK && transport.rules().retryAfterReconnect &&
      transport.Reconnect(*record)) {
    std::memset(reply, 0, kWireReplySize);
    result = transport.Exchange(*record, wire, length, reply);
  }
  return result;
}

Outcome ExchangeLocked(DeviceRecord* record, CommandBlock& block, WireTransport& transport,
                       ChannelMode mode) {
  // Written on every way out, so that no path hands back the length a sender left there.
  block.replyLength = 0;
  ChannelLock lock(record);
  // Not taken in time, or closed by another thread: nothing was sent, the link stays as it is.
  if (lock.status() != DEV_OK) return Make(lock.status(), false, "locks not taken");
  const TransportRules& rules = transport.rules();
  const bool reset = Link_IsResetCommand(block.ins, block.p1p2);
  const bool sealed = mode == ChannelMode::kSealed;
  // The link's channel key for this exchange only.
  Secret<std::array<std::uint8_t, kChannelKeySize>> channelKey;
  if (sealed && !Link_FindSession(rules.kind, *record, channelKey->data())) {
    return Make(rules.missingSessionCode, true, "no channel key for the link");
  }
  const std::uint32_t total =
      sealed ? Link_RoundUp(block.sendLength, kChannelBlockSize) : block.sendLength;
  if (total > kCommandHeaderSize + kCommandDataSize) {
    return Make(DEV_ERR_INVALID_PARAM, false, "send length %u reaches the length fields",
                block.sendLength);
  }
  if (sealed) {
    Link_EncryptChain(&block.cla, &block.cla, channelKey->data(), static_cast<std::int32_t>(total));
  }

  std::uint8_t reply[kWireReplySize] = {};
  const WireResult wire = SendWithRetry(record, transport, &block.cla, total, reply);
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
  const std::uint8_t* key = sealed ? channelKey->data() : nullptr;
  Outcome outcome = Make(Link_StatusToError(wire.statusWord), wire.linkLost, "status word 0x%04X",
                         wire.statusWord);
  // Some transports open every reply body; the others only a success that keeps the link.
  bool open = !rules.openOnlyOnSuccess;
  if (!open) {
    const Outcome settled = Settle(outcome, reset, rules, wire, bodyLength);
    open = settled.code == DEV_OK && !settled.closeLink && bodyLength > 0;
  }
  if (open) {
    const std::uint32_t opened =
        Link_OpenReplyBody(reply, bodyLength, key, rules.plainBodyMax, block);
    if (opened != DEV_OK) {
      outcome = Make(opened, outcome.closeLink,
                     "reply body of %zu bytes cannot be opened (status word 0x%04X)", bodyLength,
                     wire.statusWord);
    }
  }
  return Settle(outcome, reset, rules, wire, bodyLength);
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
  if (lock.status() != DEV_OK) {
    WireResult refused;
    refused.status = lock.status();
    refused.failedCall = "Link_Lock";
    refused.callStatus = lock.status();
    return refused;
  }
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
