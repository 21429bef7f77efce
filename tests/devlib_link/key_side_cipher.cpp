#define OPENSSL_SUPPRESS_DEPRECATED
#include "key_side_cipher.h"

#include <openssl/des.h>

#include <cstring>

namespace keyside {

void DesBlock(const std::uint8_t in[8], std::uint8_t out[8], const std::uint8_t key[8],
              bool encrypt) {
  DES_cblock keyBlock;
  std::memcpy(keyBlock, key, 8);
  DES_key_schedule schedule;
  DES_set_key_unchecked(&keyBlock, &schedule);
  DES_cblock input, output;
  std::memcpy(input, in, 8);
  DES_ecb_encrypt(&input, &output, &schedule, encrypt ? DES_ENCRYPT : DES_DECRYPT);
  std::memcpy(out, output, 8);
}

namespace {

// Both directions chain the key on the ciphertext block: K(i+1) = C(i) XOR channel key.
std::vector<std::uint8_t> Chain(const std::vector<std::uint8_t>& in, const std::uint8_t ck[8],
                                bool inputIsCipher) {
  std::vector<std::uint8_t> out(in.size());
  std::uint8_t key[8];
  std::memcpy(key, ck, 8);
  for (std::size_t at = 0; at + 8 <= in.size(); at += 8) {
    DesBlock(&in[at], &out[at], key, false);
    const std::uint8_t* cipher = inputIsCipher ? &in[at] : &out[at];
    for (int i = 0; i < 8; ++i) key[i] = cipher[i] ^ ck[i];
  }
  return out;
}

}  // namespace

std::vector<std::uint8_t> OpenCommand(const std::vector<std::uint8_t>& cipher,
                                      const std::uint8_t ck[8]) {
  return Chain(cipher, ck, true);
}

std::vector<std::uint8_t> SealReply(const std::vector<std::uint8_t>& plain,
                                    const std::uint8_t ck[8]) {
  return Chain(plain, ck, false);
}

std::vector<std::uint8_t> ReplyBody(const std::vector<std::uint8_t>& plain, std::size_t claimed,
                                    const std::uint8_t ck[8], std::uint16_t statusWord,
                                    bool hidOrder) {
  std::vector<std::uint8_t> padded = plain;
  padded.resize((plain.size() + 7) / 8 * 8, 0);
  auto reply = SealReply(padded, ck);
  reply.push_back(static_cast<std::uint8_t>(claimed));
  reply.push_back(static_cast<std::uint8_t>(claimed >> 8));
  const auto high = static_cast<std::uint8_t>(statusWord >> 8);
  const auto low = static_cast<std::uint8_t>(statusWord);
  reply.push_back(hidOrder ? low : high);
  reply.push_back(hidOrder ? high : low);
  return reply;
}

std::vector<std::uint8_t> SealedBody(const std::vector<std::uint8_t>& plain, std::size_t claimed,
                                     const std::uint8_t channelKey[8]) {
  auto reply = ReplyBody(plain, claimed, channelKey, 0x9000, false);
  reply.resize(reply.size() - 2);
  return reply;
}

}  // namespace keyside
