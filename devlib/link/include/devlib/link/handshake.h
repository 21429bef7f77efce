// The channel handshake: a challenge enciphered with the built-in RSA public key, whose answer
// authenticates the key and yields the channel key and the key's device information.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/link/command_block.h"
#include "devlib/link/device_record.h"

namespace devlib {

constexpr std::size_t kHandshakeBlockSize = 128;
constexpr std::uint8_t kHandshakeIns = 0x10;
constexpr std::uint8_t kCardChallengeFill = 0x55;
constexpr std::uint8_t kHidChallengeFill = 0x33;

// Writes the handshake public key in force (handshake_key_setting.h) into the process-wide key
// record (done at the start of every enumeration, before any handshake). DEV_OK, or the
// setting's failure with the record left empty, so that no handshake can succeed.
std::uint32_t Link_BuildHostKey();

// Fills block with the handshake command: the challenge of 64 fill bytes, through the public-key
// operation, as 128 bytes of data (send length 136). False when the key rejects the block.
bool Link_BuildChallenge(CommandBlock& block, std::uint8_t fill);

// Checks a 128-byte handshake answer (put through the public-key operation in place): zero
// prefix and the echoed fill bytes. On success copies the channel key and the device info
// (byte 3 zeroed, transport word set) and returns DEV_OK; DEV_ERR_COMM otherwise.
std::uint32_t Link_OpenHandshakeReply(std::uint8_t reply[kHandshakeBlockSize], std::uint8_t fill,
                                      std::uint32_t transport, std::uint8_t channelKey[8],
                                      DeviceInfo* info);

// Smart-card and HID handshakes on a record whose OS handle and key mutex are set.
std::uint32_t Link_HandshakeCcid(DeviceRecord* record, std::uint8_t channelKey[8]);
std::uint32_t Link_HandshakeHid(DeviceRecord* record, std::uint8_t channelKey[8]);

}  // namespace devlib
