#include "devlib/link/byte_helpers.h"

namespace devlib {

void Link_Xor(std::uint8_t* destination, const std::uint8_t* source, std::int32_t length) {
  for (std::int32_t i = 0; i < length; ++i) destination[i] ^= source[i];
}

std::uint16_t Link_Swap16(std::uint16_t value) {
  return static_cast<std::uint16_t>((value >> 8) | (value << 8));
}

std::uint32_t Link_Swap32(std::uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
         (value << 24);
}

std::uint32_t Link_RoundUp(std::uint32_t value, std::uint32_t m) {
  return (value + m - 1) & ~(m - 1);
}

std::uint32_t Link_Align4(std::uint16_t value) {
  return (static_cast<std::uint32_t>(value) + 3u) & ~3u;
}

bool Link_UniqueIds(const std::uint16_t* ids, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    for (std::int32_t j = i + 1; j < count; ++j) {
      if (ids[i] == ids[j]) return false;
    }
  }
  return true;
}

}  // namespace devlib
