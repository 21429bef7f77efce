/*
 * Converts between BSTRs and text in the system ANSI code page, and formats hex and status texts.
 * Narrow first asks WideCharToMultiByte for the size, then converts into a string of exactly that
 * size. NarrowTextWithin measures one character at a time to find where to cut, and ToBstr runs
 * the reverse conversion with MultiByteToWideChar.
 */
#include "text_forms.h"

#include "winlayer/codepage.h"

namespace zelctl {

namespace {

// The first length characters of text in the system ANSI code page.
std::string Narrow(const OLECHAR* text, UINT length) {
  if (length == 0) return {};
  const int size = WideCharToMultiByte(CP_ACP, 0, text, int(length), nullptr, 0, nullptr, nullptr);
  // A text that the code page cannot measure narrows to an empty string instead of raising an
  // error.
  if (size <= 0) return {};
  std::string narrow(std::size_t(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, int(length), narrow.data(), size, nullptr, nullptr);
  return narrow;
}

}  // namespace

std::string NarrowText(BSTR text) { return Narrow(text, text ? SysStringLen(text) : 0); }

std::string NarrowTextWithin(BSTR text, std::size_t maxBytes) {
  const UINT length = text ? SysStringLen(text) : 0;
  UINT characters = 0;
  std::size_t bytes = 0;
  // With maxBytes 3 and characters that narrow to 2 bytes each, the first fits (2 bytes), the
  // second would make 4, so only one character is kept.
  for (; characters < length; ++characters) {
    const int size =
        WideCharToMultiByte(CP_ACP, 0, text + characters, 1, nullptr, 0, nullptr, nullptr);
    if (size <= 0 || bytes + std::size_t(size) > maxBytes) break;
    bytes += std::size_t(size);
  }
  return Narrow(text, characters);
}

HRESULT ToBstr(const std::string& text, BSTR* result) {
  int length = 0;
  if (!text.empty()) {
    length = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    if (length <= 0) length = 0;
  }
  BSTR converted = SysAllocStringLen(nullptr, UINT(length));
  if (!converted) return E_OUTOFMEMORY;
  if (length > 0) MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), converted, length);
  *result = converted;
  return S_OK;
}

std::string HexText(const std::uint8_t* bytes, std::size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(2 * count);
  for (std::size_t i = 0; i < count; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

std::string StatusText(std::uint32_t status) { return std::to_string(std::int32_t(status)); }

}  // namespace zelctl
