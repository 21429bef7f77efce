#include "devlib/link/handshake.h"

#include <array>
#include <cstring>

#include "devlib/crypto/rsa.h"
#include "devlib/crypto/secret.h"
#include "devlib/link/byte_helpers.h"
#include "devlib/link/failure_log.h"
#include "devlib/link/handshake_key_setting.h"
#include "devlib/link/secure_exchange.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "devlib/link/wire_transport.h"

namespace devlib {

namespace {

HostRsaKey g_hostKey{};

constexpr std::size_t kFillOffset = 4;
constexpr std::size_t kFillLength = 64;
constexpr std::size_t kChannelKeyOffset = 68;
constexpr std::size_t kDeviceInfoOffset = 76;
constexpr std::size_t kCardHandshakeReplySize = kHandshakeBlockSize + 2;

}  // namespace

std::uint32_t Link_BuildHostKey() {
  g_hostKey = HostRsaKey{};  // a key that cannot be used leaves none to handshake with
  HostRsaKey key;
  const std::uint32_t status = Link_HandshakeKeyInForce(&key);
  if (status != DEV_OK) return status;
  auto* bytes = reinterpret_cast<std::uint8_t*>(&g_hostKey);
  const std::uint32_t bits = key.bitLength;
  for (std::size_t i = 0; i < sizeof bits; ++i)
    bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  for (std::size_t i = 0; i < sizeof g_hostKey.modulus; ++i) {
    bytes[offsetof(HostRsaKey, modulus) + i] = key.modulus[i];
  }
  for (std::size_t i = 0; i < sizeof g_hostKey.exponent; ++i) {
    bytes[offsetof(HostRsaKey, exponent) + i] = key.exponent[i];
  }
  return DEV_OK;
}

bool Link_BuildChallenge(CommandBlock& block, std::uint8_t fill) {
  std::uint8_t challenge[kHandshakeBlockSize] = {};
  std::memset(challenge + kFillOffset, fill, kFillLength);
  CommandBlock_Fill(block, kHandshakeIns, 0, 0, challenge, sizeof challenge);
  std::uint32_t written = 0;
  if (Rsa_PublicBlock(block.data, written, block.data, kHandshakeBlockSize, g_hostKey) != 0) {
    return false;
  }
  return written == kHandshakeBlockSize;
}

std::uint32_t Link_OpenHandshakeReply(std::uint8_t reply[kHandshakeBlockSize], std::uint8_t fill,
                                      std::uint32_t transport, std::uint8_t channelKey[8],
                                      DeviceInfo* info) {
  std::uint32_t written = 0;
  if (Rsa_PublicBlock(reply, written, reply, kHandshakeBlockSize, g_hostKey) != 0 ||
      written != kHandshakeBlockSize) {
    return Link_Fail(__func__, DEV_ERR_COMM, "public-key operation gave %u bytes", written);
  }
  for (std::size_t i = 0; i < kFillOffset; ++i) {
    if (reply[i] != 0) return Link_Fail(__func__, DEV_ERR_COMM, "answer prefix byte %zu not 0", i);
  }
  for (std::size_t i = kFillOffset; i < kFillOffset + kFillLength; ++i) {
    if (reply[i] != fill) {
      return Link_Fail(__func__, DEV_ERR_COMM, "answer byte %zu is not the fill 0x%02X", i, fill);
    }
  }
  std::memcpy(channelKey, reply + kChannelKeyOffset, 8);
  std::memcpy(info, reply + kDeviceInfoOffset, sizeof *info);
  info->keyData[3] = 0;
  info->transport = transport;
  return DEV_OK;
}

std::uint32_t Link_HandshakeCcid(DeviceRecord* record, std::uint8_t channelKey[8]) {
  WireTransport& transport = *Link_TransportOf(kTransportCard);
  const std::uint8_t fill = transport.rules().challengeFill;
  CommandBlock block;
  if (!Link_BuildChallenge(block, fill)) {
    return Link_Fail(__func__, DEV_ERR_COMM, "challenge cannot be enciphered");
  }
  // Holds the channel key once the answer is open.
  Secret<std::array<std::uint8_t, kWireReplySize>> reply;
  // Sent in the clear, once: no reconnect, no retry.
  const WireResult wire =
      Link_LockedWireExchange(record, transport, &block.cla, block.sendLength, reply->data());
  if (wire.status != DEV_OK) {
    return Link_Fail(__func__, DEV_ERR_COMM, "%s failed (0x%llX)", wire.failedCall,
                     wire.callStatus);
  }
  if (wire.replyLength != kCardHandshakeReplySize) {
    return Link_Fail(__func__, DEV_ERR_COMM, "answer of %zu bytes", wire.replyLength);
  }
  // The key answers the handshake with one status byte; the second is not part of the status.
  const std::uint32_t code = Link_StatusToError(wire.statusWord & 0xFF00u);
  if (code != DEV_OK) {
    return Link_Fail(__func__, code, "status byte 0x%02X", wire.statusWord >> 8);
  }
  return Link_OpenHandshakeReply(reply->data(), fill, kTransportCard, channelKey, &record->info);
}

std::uint32_t Link_HandshakeHid(DeviceRecord* record, std::uint8_t channelKey[8]) {
  const std::uint8_t fill = Link_TransportOf(kTransportHid)->rules().challengeFill;
  // Holds the channel key once the answer is open.
  Secret<CommandBlock> block;
  if (!Link_BuildChallenge(block.get(), fill)) {
    return Link_Fail(__func__, DEV_ERR_COMM, "challenge cannot be enciphered");
  }
  Link_TransmitHid(record, block.get());
  // A failed exchange leaves the challenge in the data area, which fails the echo test.
  return Link_OpenHandshakeReply(block->data, fill, kTransportHid, channelKey, &record->info);
}

}  // namespace devlib
