// Strict conversions between UTF-8 and wide text (wchar_t holds one code point).
#pragma once

#include <string>
#include <string_view>

#include "winlayer/export.h"

namespace winlayer {

// False (out untouched) when text is not well-formed UTF-8: overlong forms, surrogates,
// code points above U+10FFFF and truncated sequences are refused.
WINLAYER_API bool Utf8ToWide(std::string_view text, std::wstring& out);
// False when text holds a surrogate or a value above U+10FFFF.
WINLAYER_API bool WideToUtf8(std::wstring_view text, std::string& out);

}  // namespace winlayer
