// Building expected wire bytes in tests: little-endian fields, runs and concatenation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace devlib::testkit {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Le16(std::uint16_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)};
}
inline Bytes Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
inline Bytes Repeat(std::size_t n, std::uint8_t value) { return Bytes(n, value); }
// Bytes start, start + 1, ... (mod 256).
inline Bytes Counting(std::size_t n, std::uint8_t start = 0) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
  return b;
}
inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// CLA 0, INS, P1P2, P3, Lc.
inline Bytes Header(std::uint8_t ins, std::uint16_t p1p2, std::uint16_t p3, std::uint16_t lc) {
  return Cat({{0x00, ins}, Le16(p1p2), Le16(p3), Le16(lc)});
}
// A whole command on the wire: header and data.
inline Bytes Wire(std::uint8_t ins, std::uint16_t p1p2, std::uint16_t p3, const Bytes& data = {}) {
  return Cat({Header(ins, p1p2, p3, static_cast<std::uint16_t>(data.size())), data});
}

}  // namespace devlib::testkit
