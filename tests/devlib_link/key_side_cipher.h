// The key's side of the channel cipher, written independently with OpenSSL's DES so that a
// host bug is not mirrored: the key deciphers commands and makes replies with DES decryption
// under the same chained keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace keyside {

// One DES block in either direction (OpenSSL).
void DesBlock(const std::uint8_t in[8], std::uint8_t out[8], const std::uint8_t key[8],
              bool encrypt);
// The key deciphering a command the host enciphered (whole blocks).
std::vector<std::uint8_t> OpenCommand(const std::vector<std::uint8_t>& cipher,
                                      const std::uint8_t channelKey[8]);
// The key making reply ciphertext that the host's decryption turns back into plain.
std::vector<std::uint8_t> SealReply(const std::vector<std::uint8_t>& plain,
                                    const std::uint8_t channelKey[8]);

// A reply as the key sends it: plain padded to whole blocks and sealed, the claimed plaintext
// length (little-endian) and the status word, in card order (SW1, SW2) or HID order (SW2, SW1).
std::vector<std::uint8_t> ReplyBody(const std::vector<std::uint8_t>& plain, std::size_t claimed,
                                    const std::uint8_t channelKey[8], std::uint16_t statusWord,
                                    bool hidOrder);

// The reply body (the reply without its status word) of a sealed reply: ciphertext, then the
// claimed plaintext length.
std::vector<std::uint8_t> SealedBody(const std::vector<std::uint8_t>& plain, std::size_t claimed,
                                     const std::uint8_t channelKey[8]);

}  // namespace keyside
