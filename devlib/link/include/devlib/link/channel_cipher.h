// The key-chained DES channel: every block of a command or reply is enciphered under its own
// key, K(0) = channel key and K(i+1) = ciphertext block i XOR channel key.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devlib {

constexpr int kChannelKeySize = 8;
constexpr int kChannelBlockSize = 8;

// Enciphers ceil(length / 8) blocks from input to output (which may be the same buffer); the
// buffers must hold that many whole blocks. Nothing when length is 0 or less.
void Link_EncryptChain(const std::uint8_t* input, std::uint8_t* output,
                       const std::uint8_t channelKey[kChannelKeySize], std::int32_t length);

// Recovers ceil(length / 8) blocks of a reply that the key made with DES decryption under the
// chained keys; uses the DES encryption direction. Same buffer rules as Link_EncryptChain.
void Link_DecryptChain(const std::uint8_t* input, std::uint8_t* output,
                       const std::uint8_t channelKey[kChannelKeySize], std::int32_t length);

// Deciphers cipherBytes (whole blocks) of a reply in place and reads the little-endian
// plaintext length that follows them (the buffer must hold cipherBytes + 2). DEV_ERR_COMM when
// the ciphertext is not whole blocks; DEV_ERR_LENGTH when the length exceeds limit or the bytes
// deciphered.
std::uint32_t Link_OpenSealedReply(std::uint8_t* buffer, std::size_t cipherBytes,
                                   const std::uint8_t channelKey[kChannelKeySize],
                                   std::size_t limit, std::size_t* plainLength);

}  // namespace devlib
