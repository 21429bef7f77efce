// HID transport: the block goes out as 65-byte output reports and the reply comes back as
// input reports, reassembled into the block's data area.
#include <cstring>

#include "devlib/link/byte_helpers.h"
#include "devlib/link/channel_cipher.h"
#include "devlib/link/handshake.h"
#include "devlib/link/hid_framing.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "winlayer/hid.h"

namespace devlib {

namespace {

std::intptr_t HidKey(const DeviceRecord* record) {
  return reinterpret_cast<std::intptr_t>(record->hidHandle);
}

// Sends total bytes of the block and reassembles the reply; the locks are held by the caller.
std::uint32_t Exchange(HANDLE device, CommandBlock& block, std::uint16_t total,
                       const std::uint8_t* channelKey) {
  std::uint8_t report[kHidReportSize] = {};
  HidD_FlushQueue(device);
  for (std::uint16_t offset = 0; offset < total; offset += kHidChunkMax) {
    Hid_BuildOutputReport(&block.cla, total, offset, report);
    if (!HidWriteReport(device, report, kHidReportSize)) return DEV_ERR_UNKNOWN;
  }
  // The reply overwrites the data area only; the enciphered header stays.
  HidReplyAssembler assembler(block.data, kCommandDataSize);
  HidReplyAssembler::Step step = HidReplyAssembler::Step::kMore;
  while (step == HidReplyAssembler::Step::kMore) {
    std::memset(report, 0, sizeof report);
    report[0] = kHidInputReportId;
    if (!HidReadReport(device, report, kHidReportSize)) return DEV_ERR_COMM;
    step = assembler.Add(report);
  }
  if (step == HidReplyAssembler::Step::kFailed) return assembler.failure();
  std::uint16_t replyLength = 0;
  const std::uint32_t unwrapped =
      Hid_UnwrapReply(block.data, kCommandDataSize, assembler.received(), channelKey, &replyLength);
  if (unwrapped != DEV_OK) return unwrapped;
  block.replyLength = replyLength;
  return Link_StatusToError(assembler.statusWord());
}

}  // namespace

std::uint32_t Link_TransmitHid(DeviceRecord* record, CommandBlock& block) {
  Link_Lock(record);
  const bool reset = Link_IsResetCommand(block.ins, block.p1p2);
  std::uint8_t channelKey[8];
  const bool handshake = block.ins == kHandshakeIns;
  std::uint32_t total = block.sendLength;
  if (!handshake) {
    if (!Link_FindHidSession(HidKey(record), channelKey)) {
      Link_Unlock(record);
      Link_Close(record);
      return DEV_ERR_UNKNOWN;
    }
    total = Link_RoundUp(block.sendLength, 8);
  }
  if (total > kCommandHeaderSize + kCommandDataSize) {  // would reach the length fields
    Link_Unlock(record);
    return DEV_ERR_INVALID_PARAM;
  }
  if (!handshake) {
    Link_EncryptChain(&block.cla, &block.cla, channelKey, static_cast<std::int32_t>(total));
  }
  const std::uint32_t code = Exchange(record->hidHandle, block, static_cast<std::uint16_t>(total),
                                      handshake ? nullptr : channelKey);
  Link_Unlock(record);
  if (reset && code != DEV_ERR_SECURITY_STATUS) {
    Link_Close(record);
    return DEV_OK;
  }
  return code;
}

std::uint32_t Link_HandshakeHid(DeviceRecord* record, std::uint8_t channelKey[8]) {
  CommandBlock block;
  if (!Link_BuildChallenge(block, kHidChallengeFill)) return DEV_ERR_COMM;
  Link_TransmitHid(record, block);
  // A failed exchange leaves the challenge in the data area, which fails the echo test.
  return Link_OpenHandshakeReply(block.data, kHidChallengeFill, kTransportHid, channelKey,
                                 &record->info);
}

std::uint32_t Link_Transmit(DeviceRecord* record, CommandBlock& block) {
  switch (record->transport) {
    case kTransportHid:
      return Link_TransmitHid(record, block);
    case kTransportCard:
      return Link_TransmitCcid(record, block);
    default:
      return DEV_ERR_INVALID_PARAM;
  }
}

}  // namespace devlib
