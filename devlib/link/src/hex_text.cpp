#include <cstring>

#include "devlib/link/hex_and_file_id.h"

namespace devlib {
namespace {

constexpr std::int32_t kMaxHexCharacters = 256;

// Indexed by c - '0' after upper-casing: the six characters after '9' continue the digits and
// '@' counts as 0, so every character from '0' to 'F' has a value.
constexpr std::uint8_t kHexValues[23] = {0,  1,  2,  3,  4, 5,  6,  7,  8,  9,  10, 11,
                                         12, 13, 14, 15, 0, 10, 11, 12, 13, 14, 15};

std::uint8_t HexValue(unsigned char c) {
  if (c >= 'a' && c <= 0x7F) c = static_cast<unsigned char>(c - 0x20);
  if (c < '0' || c > 'F') return 0;
  return kHexValues[c - '0'];
}

}  // namespace

void Link_HexToBytes(std::uint8_t* output, const char* text, std::int32_t len) {
  if (output == nullptr || text == nullptr || len <= 0 || len > kMaxHexCharacters) return;
  // Missing characters of a short text stay NUL, which counts as 0.
  unsigned char work[kMaxHexCharacters] = {};
  std::memcpy(work, text, strnlen(text, static_cast<std::size_t>(len)));
  for (std::int32_t k = 0; k < len; k += 2) {
    std::uint8_t byte = static_cast<std::uint8_t>(HexValue(work[k]) << 4);
    if (k + 1 < len) byte = static_cast<std::uint8_t>(byte + HexValue(work[k + 1]));
    output[k / 2] = byte;
  }
}

}  // namespace devlib
