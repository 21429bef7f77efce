#include "devlib/link/channel_cipher.h"

#include <cstring>

#include "devlib/crypto/des.h"
#include "devlib/link/status.h"

namespace devlib {

namespace {

void NextKey(std::uint8_t key[kChannelKeySize], const std::uint8_t* cipherBlock,
             const std::uint8_t channelKey[kChannelKeySize]) {
  for (int i = 0; i < kChannelKeySize; ++i) key[i] = cipherBlock[i] ^ channelKey[i];
}

// Both directions run DES encryption and chain the key on the ciphertext block.
void Chain(const std::uint8_t* input, std::uint8_t* output,
           const std::uint8_t channelKey[kChannelKeySize], std::int32_t length,
           bool inputIsCipher) {
  if (length <= 0) return;
  const std::int32_t blocks = (length + kChannelBlockSize - 1) / kChannelBlockSize;
  std::uint8_t key[kChannelKeySize];
  std::memcpy(key, channelKey, sizeof key);
  for (std::int32_t i = 0; i < blocks; ++i) {
    std::uint8_t in[kChannelBlockSize];
    std::memcpy(in, input + i * kChannelBlockSize, sizeof in);
    std::uint8_t* out = output + i * kChannelBlockSize;
    Des_Block(in, out, key, 1);
    NextKey(key, inputIsCipher ? in : out, channelKey);
  }
}

}  // namespace

void Link_EncryptChain(const std::uint8_t* input, std::uint8_t* output,
                       const std::uint8_t channelKey[kChannelKeySize], std::int32_t length) {
  Chain(input, output, channelKey, length, false);
}

void Link_DecryptChain(const std::uint8_t* input, std::uint8_t* output,
                       const std::uint8_t channelKey[kChannelKeySize], std::int32_t length) {
  Chain(input, output, channelKey, length, true);
}

std::uint32_t Link_OpenSealedReply(std::uint8_t* buffer, std::size_t cipherBytes,
                                   const std::uint8_t channelKey[kChannelKeySize],
                                   std::size_t limit, std::size_t* plainLength) {
  if (cipherBytes % kChannelBlockSize != 0) return DEV_ERR_COMM;
  Link_DecryptChain(buffer, buffer, channelKey, static_cast<std::int32_t>(cipherBytes));
  const std::size_t length =
      buffer[cipherBytes] | (static_cast<std::size_t>(buffer[cipherBytes + 1]) << 8);
  if (length > limit || length > cipherBytes) return DEV_ERR_LENGTH;
  *plainLength = length;
  return DEV_OK;
}

}  // namespace devlib
