// Two small rules the entry points share: which 16-bit values name a file, and how a
// hexadecimal text (such as an update packet's hardware id) becomes bytes.
#pragma once

#include <cstdint>

namespace devlib {

// False for exactly 0x0000, 0x3F00 (the key's root) and 0xFFFF (the data area, reached only by
// the data-area entries); true for every other value.
bool Link_IsValidFileId(std::uint16_t fileId);

// Decodes up to len characters of text into (len + 1) / 2 bytes of output: each pair gives one
// byte (first character in the high nibble); an odd len puts the last character alone in the
// high nibble of the last byte. Characters from 'a' up to 0x7F are upper-cased first; '0'..'9'
// give 0..9, ':'..'?' give 10..15, '@' gives 0, 'A'..'F' give 10..15, anything else gives 0
// (no character is refused). The text is read only up to its NUL: characters missing from a
// shorter text count as 0. Writes nothing when len is not in 1..256 or output or text is null.
void Link_HexToBytes(std::uint8_t* output, const char* text, std::int32_t len);

}  // namespace devlib
