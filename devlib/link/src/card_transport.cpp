// Smart-card transport: one T=1 exchange per command block.
#include <cstring>

#include "card_io.h"
#include "devlib/link/byte_helpers.h"
#include "devlib/link/card_reply.h"
#include "devlib/link/channel_cipher.h"
#include "devlib/link/handshake.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"

namespace devlib {

namespace {

constexpr std::size_t kHandshakeReplySize = kHandshakeBlockSize + 2;

}  // namespace

std::uint32_t Link_HandshakeCcid(DeviceRecord* record, std::uint8_t channelKey[8]) {
  CommandBlock block;
  if (!Link_BuildChallenge(block, kCardChallengeFill)) return DEV_ERR_COMM;
  std::uint8_t reply[kCardReceiveSize] = {};
  std::size_t received = sizeof reply;
  Link_Lock(record);
  const bool sent =
      card_io::Transmit(record->cardHandle, &block.cla, block.sendLength, reply, &received);
  Link_Unlock(record);
  if (!sent || received != kHandshakeReplySize) return DEV_ERR_COMM;
  // The key answers the handshake with one status byte and a zero second byte.
  const std::uint32_t code =
      Link_StatusToError(static_cast<std::uint16_t>(reply[kHandshakeBlockSize] << 8));
  if (code != DEV_OK) return code;
  return Link_OpenHandshakeReply(reply, kCardChallengeFill, kTransportCard, channelKey,
                                 &record->info);
}

std::uint32_t Link_TransmitCcid(DeviceRecord* record, CommandBlock& block) {
  std::uint8_t channelKey[8];
  if (!Link_FindCcidSession(record->cardHandle, channelKey)) {
    Link_Close(record);
    return DEV_ERR_COMM;
  }
  const std::uint32_t sendLength = Link_RoundUp(block.sendLength, 8);
  if (sendLength > kCommandHeaderSize + kCommandDataSize) return DEV_ERR_INVALID_PARAM;
  Link_Lock(record);
  std::uint8_t reply[kCardReceiveSize] = {};
  const bool reset = Link_IsResetCommand(block.ins, block.p1p2);
  Link_EncryptChain(&block.cla, &block.cla, channelKey, static_cast<std::int32_t>(sendLength));

  std::size_t received = sizeof reply;
  bool sent = card_io::Transmit(record->cardHandle, &block.cla, sendLength, reply, &received);
  if (!sent && card_io::Reconnect(record->cardHandle)) {
    received = sizeof reply;
    sent = card_io::Transmit(record->cardHandle, &block.cla, sendLength, reply, &received);
  }
  if (!sent) {
    Link_Unlock(record);
    Link_Close(record);
    return reset ? DEV_OK : DEV_ERR_COMM;
  }
  if (received < 2) {
    Link_Unlock(record);
    Link_Close(record);
    return DEV_ERR_COMM;
  }
  const std::uint16_t statusWord = Card_StatusWord(reply, received);
  const std::uint32_t code = Link_StatusToError(statusWord);
  if (reset && code != DEV_ERR_SECURITY_STATUS) {
    Link_Unlock(record);
    Link_Close(record);
    return DEV_OK;
  }
  if (received == 2 || code != DEV_OK) {
    Link_Unlock(record);
    if (received == 2 && statusWord == 0x6C00) Link_Close(record);
    return code;
  }
  const std::uint32_t unwrapped = Card_UnwrapReply(reply, received, channelKey, block);
  Link_Unlock(record);
  return unwrapped;
}

}  // namespace devlib
