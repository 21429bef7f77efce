// Sending one command block to an open key over its transport, under the global and key
// mutexes. The first send-length bytes of the block (rounded up to 8) are enciphered in place;
// on DEV_OK the reply data is in the data area and its length in the reply length field.
//
// The entry the command builders call. Every path runs through the one choke point,
// Link_SecureExchange (secure_exchange.h), over the transport Link_TransportOf picks.
//
// The link is closed here (the record is freed and its handle retired, so the
// caller must not use the record afterwards) when the channel key is missing, after a reset or
// protocol switch (INS 0x15 with P1P2 1 or 2, unless the key answers 0x6982), and on the smart
// card after a failed transfer and retry, a reply under 2 bytes or a bare 0x6C00.
#pragma once

#include <cstdint>

#include "devlib/link/command_block.h"
#include "devlib/link/device_record.h"

namespace devlib {

// The key-control command (INS 0x15) and its sub-functions: the link must know which of them
// reset the key or switch its protocol; the command builders send them.
constexpr std::uint8_t kResetIns = 0x15;
constexpr std::uint16_t kUniqueKeyP1P2 = 0;
constexpr std::uint16_t kRfsP1P2 = 1;
constexpr std::uint16_t kSwitchProtocolP1P2 = 2;

// Dispatch by transport; DEV_ERR_INVALID_PARAM for an unknown transport.
std::uint32_t Link_Transmit(DeviceRecord* record, CommandBlock& block);
std::uint32_t Link_TransmitCcid(DeviceRecord* record, CommandBlock& block);
std::uint32_t Link_TransmitHid(DeviceRecord* record, CommandBlock& block);

// True for a command that makes the key reset or switch protocol, which may end the link.
inline bool Link_IsResetCommand(std::uint8_t ins, std::uint16_t p1p2) {
  return ins == kResetIns && (p1p2 == kRfsP1P2 || p1p2 == kSwitchProtocolP1P2);
}

}  // namespace devlib
