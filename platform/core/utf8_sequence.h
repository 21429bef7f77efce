// One UTF-8 sequence at a time: the layer's strict conversions and the UTF-8 code page share
// them, so both take and give exactly the same sequences.
#pragma once

#include <cstddef>
#include <cstdint>

namespace winlayer {

// A Unicode scalar value: at most U+10FFFF and no surrogate.
inline bool IsUnicodeScalar(std::uint32_t cp) {
  return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF);
}

// The length of the well-formed sequence at text[0..left) (left > 0) with its code point in
// *cp; 0 when none starts there: overlong forms, surrogates, values above U+10FFFF,
// truncated or broken sequences.
inline std::size_t DecodeUtf8Sequence(const unsigned char* text, std::size_t left,
                                      std::uint32_t* cp) {
  const unsigned char lead = text[0];
  if (lead < 0x80) {
    *cp = lead;
    return 1;
  }
  std::size_t length;
  std::uint32_t value, minimum;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((text[k] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (text[k] & 0x3F);
  }
  if (value < minimum || !IsUnicodeScalar(value)) return 0;
  *cp = value;
  return length;
}

// Writes the UTF-8 form of the scalar value cp to out (room for 4 bytes); returns its length.
inline std::size_t EncodeUtf8Sequence(std::uint32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

}  // namespace winlayer
