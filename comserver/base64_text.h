// Base64 (standard alphabet, "=" padding, no line breaks) as ZelCtl's methods read and write it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zelctl {

// Decodes a NUL-terminated text group by group: four characters, the first two of the
// alphabet, the last two of the alphabet or "="; padding ends a group but decoding goes on
// with the next one, so "QQ==QUJD" gives four bytes. The text must end right after a group.
// Anything else (a stray character, white space, a text that ends inside a group) gives no
// bytes at all, which callers cannot tell from an empty text. A null text decodes as empty.
// Throws std::bad_alloc.
std::vector<std::uint8_t> Base64_Decode(const char* text);

// The base64 text of len bytes; len 0 or less gives "". Throws std::bad_alloc.
std::string Base64_Encode(const std::uint8_t* data, long len);

// Decodes the first chars characters of text (never more than the text holds) into
// destination, which holds capacity bytes. When the text does not decode or needs more
// than capacity bytes nothing is written and destination keeps what it held. Returns the
// number of bytes written.
std::size_t DecodeCountedBase64(const std::string& text, std::size_t chars,
                                std::uint8_t* destination, std::size_t capacity);

}  // namespace zelctl
