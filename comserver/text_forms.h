// The text forms of ZelCtl's results: narrow text in the system ANSI code page, BSTRs, hex
// and status texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "winlayer/oleauto.h"

namespace zelctl {

// The BSTR's text in the system ANSI code page; a null BSTR reads as "". Throws
// std::bad_alloc.
std::string NarrowText(BSTR text);

// The longest beginning of the BSTR's text whose narrow form (as NarrowText) holds at most
// maxBytes bytes, cut between characters, never inside one. Throws std::bad_alloc.
std::string NarrowTextWithin(BSTR text, std::size_t maxBytes);

// A new BSTR of the narrow text, converted with the system ANSI code page; the caller owns it.
// E_OUTOFMEMORY when it cannot be made (*result is then untouched).
HRESULT ToBstr(const std::string& text, BSTR* result);

// Two upper-case hexadecimal digits per byte, in order. Throws std::bad_alloc.
std::string HexText(const std::uint8_t* bytes, std::size_t count);

// A device status as signed decimal text: 0xF0000003 reads "-268435453".
std::string StatusText(std::uint32_t status);

}  // namespace zelctl
