// Names that compare without regard to ASCII letter case, as registry keys, Automation
// names and registry-script words do. Other characters compare as they are.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace winlayer {

inline wchar_t FoldAscii(wchar_t c) {
  return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

inline std::wstring FoldAscii(std::wstring_view text) {
  std::wstring folded(text);
  for (wchar_t& c : folded) c = FoldAscii(c);
  return folded;
}

inline bool EqualsNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  return true;
}

inline bool LessNoCase(std::wstring_view a, std::wstring_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const wchar_t x = FoldAscii(a[i]);
    const wchar_t y = FoldAscii(b[i]);
    if (x != y) return x < y;
  }
  return a.size() < b.size();
}

// Orders names for containers keyed without regard to case.
struct NoCaseLess {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return LessNoCase(a, b); }
};

}  // namespace winlayer
