#include "core/guid_text.h"

#include <cwchar>
#include <string_view>

#include "core/hex_digits.h"

namespace winlayer {
namespace {

// Reads digits hex digits starting at text[pos]; false when one is not a hex digit.
bool ReadHex(const wchar_t* text, std::size_t pos, std::size_t digits, std::uint64_t& out) {
  const std::optional<std::uint64_t> value = ParseHexNumber(std::wstring_view(text + pos, digits));
  if (!value) return false;
  out = *value;
  return true;
}

}  // namespace

std::optional<GUID> ParseGuidText(const wchar_t* text) {
  if (text == nullptr || std::wcslen(text) != static_cast<std::size_t>(kGuidTextLength))
    return std::nullopt;
  if (text[0] != L'{' || text[37] != L'}' || text[9] != L'-' || text[14] != L'-' ||
      text[19] != L'-' || text[24] != L'-')
    return std::nullopt;
  GUID guid{};
  std::uint64_t v = 0;
  if (!ReadHex(text, 1, 8, v)) return std::nullopt;
  guid.Data1 = static_cast<DWORD>(v);
  if (!ReadHex(text, 10, 4, v)) return std::nullopt;
  guid.Data2 = static_cast<WORD>(v);
  if (!ReadHex(text, 15, 4, v)) return std::nullopt;
  guid.Data3 = static_cast<WORD>(v);
  static constexpr std::size_t kBytePos[8] = {20, 22, 25, 27, 29, 31, 33, 35};
  for (int i = 0; i < 8; ++i) {
    if (!ReadHex(text, kBytePos[i], 2, v)) return std::nullopt;
    guid.Data4[i] = static_cast<BYTE>(v);
  }
  return guid;
}

std::wstring FormatGuidText(const GUID& guid) {
  wchar_t buffer[CHARS_IN_GUID];
  std::swprintf(buffer, CHARS_IN_GUID, L"{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned>(guid.Data1), static_cast<unsigned>(guid.Data2),
                static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1], guid.Data4[2],
                guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return buffer;
}

}  // namespace winlayer
