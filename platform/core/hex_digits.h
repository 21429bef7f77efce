// Hexadecimal digits as the layer's texts write them (GUIDs, registry scripts, the hive file,
// "&H" numbers): 0-9 and A-F in either case, nothing else, in every locale. For narrow and
// wide text alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace winlayer {

// The value of one digit, or -1.
template <typename Char>
constexpr int HexDigitValue(Char c) {
  if (c >= Char('0') && c <= Char('9')) return static_cast<int>(c - Char('0'));
  if (c >= Char('a') && c <= Char('f')) return static_cast<int>(c - Char('a')) + 10;
  if (c >= Char('A') && c <= Char('F')) return static_cast<int>(c - Char('A')) + 10;
  return -1;
}

// The number that all of text spells, 1 to 16 digits; nothing for anything else.
template <typename Char>
std::optional<std::uint64_t> ParseHexNumber(std::basic_string_view<Char> text) {
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (Char c : text) {
    const int digit = HexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Appends the bytes that text spells two digits each, high digit first; false, with bytes
// unchanged, for an odd length or anything but digits.
template <typename Char>
bool AppendHexBytes(std::basic_string_view<Char> text, std::vector<std::uint8_t>& bytes) {
  if (text.size() % 2 != 0) return false;
  const std::size_t start = bytes.size();
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int high = HexDigitValue(text[i]);
    const int low = HexDigitValue(text[i + 1]);
    if (high < 0 || low < 0) {
      bytes.resize(start);
      return false;
    }
    bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
  }
  return true;
}

}  // namespace winlayer
