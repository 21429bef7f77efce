// Little-endian fields of the records ZelCtl packs and reads.
#pragma once

#include <cstdint>

namespace zelctl {

inline void PutLe16(std::uint8_t* out, std::uint16_t value) {
  out[0] = std::uint8_t(value);
  out[1] = std::uint8_t(value >> 8);
}

inline void PutLe32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = std::uint8_t(value >> (8 * i));
}

inline std::uint16_t GetLe16(const std::uint8_t* in) {
  return std::uint16_t(in[0] | (in[1] << 8));
}

inline std::uint32_t GetLe32(const std::uint8_t* in) {
  return std::uint32_t(in[0]) | std::uint32_t(in[1]) << 8 | std::uint32_t(in[2]) << 16 |
         std::uint32_t(in[3]) << 24;
}

}  // namespace zelctl
