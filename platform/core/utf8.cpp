#include "winlayer/utf8.h"

#include "core/utf8_sequence.h"

namespace winlayer {

bool Utf8ToWide(std::string_view text, std::wstring& out) {
  std::wstring result;
  result.reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    std::uint32_t cp;
    const std::size_t length = DecodeUtf8Sequence(bytes + i, text.size() - i, &cp);
    if (length == 0) return false;
    result.push_back(static_cast<wchar_t>(cp));
    i += length;
  }
  out.swap(result);
  return true;
}

bool WideToUtf8(std::wstring_view text, std::string& out) {
  std::string result;
  result.reserve(text.size());
  for (wchar_t wc : text) {
    const auto cp = static_cast<std::uint32_t>(wc);
    if (!IsUnicodeScalar(cp)) return false;
    char sequence[4];
    result.append(sequence, EncodeUtf8Sequence(cp, sequence));
  }
  out.swap(result);
  return true;
}

}  // namespace winlayer
