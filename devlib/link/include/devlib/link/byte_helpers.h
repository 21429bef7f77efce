// Small byte and integer helpers of the link layer and its users.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devlib {

// destination[i] ^= source[i] for i < length; nothing when length is 0 or less.
void Link_Xor(std::uint8_t* destination, const std::uint8_t* source, std::int32_t length);
std::uint16_t Link_Swap16(std::uint16_t value);
std::uint32_t Link_Swap32(std::uint32_t value);
// value rounded up to a multiple of m; m must be a power of two.
std::uint32_t Link_RoundUp(std::uint32_t value, std::uint32_t m);
// value rounded up to a multiple of 4 as a 32-bit result (0xFFFD..0xFFFF give 0x10000).
std::uint32_t Link_Align4(std::uint16_t value);
// True when no two ids at different places are equal; true for a count of 0 or less.
bool Link_UniqueIds(const std::uint16_t* ids, std::int32_t count);

}  // namespace devlib
