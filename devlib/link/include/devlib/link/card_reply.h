// The smart-card reply layout, as pure code: a bare status word (SW1, SW2), or whole 8-byte
// blocks of ciphertext, a little-endian plaintext length and the status word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devlib {

struct CommandBlock;

constexpr std::size_t kCardReceiveSize = 1048;

// Status word of a reply of two bytes or more (its last two bytes, SW1 first).
std::uint16_t Card_StatusWord(const std::uint8_t* reply, std::size_t length);

// Deciphers the data of a successful reply (length above 2) in place and copies the plaintext
// into block's data area, setting its reply length. DEV_ERR_COMM for a reply with no room for
// the length field or ciphertext that is not whole blocks; DEV_ERR_LENGTH for a plaintext
// length above the data area or above the bytes deciphered. The block is untouched on failure.
std::uint32_t Card_UnwrapReply(std::uint8_t* reply, std::size_t length,
                               const std::uint8_t* channelKey, CommandBlock& block);

}  // namespace devlib
