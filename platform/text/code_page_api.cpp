#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "charset_table.h"
#include "winlayer/codepage.h"
#include "winlayer/last_error.h"

namespace {

using winlayer::text::IconvNameOfCodePage;

constexpr wchar_t kReplacement = 0xFFFD;

UINT ResolveCodePage(UINT codePage) {
  if (codePage == CP_ACP || codePage == CP_THREAD_ACP || codePage == CP_OEMCP ||
      codePage == CP_MACCP)
    return GetACP();
  return codePage;
}

bool IsUnicodeCodePage(UINT codePage) { return codePage == CP_UTF8 || codePage == CP_UTF7; }

bool IsValidScalar(wchar_t c) {
  const auto u = static_cast<std::uint32_t>(c);
  return u <= 0x10FFFF && (u < 0xD800 || u > 0xDFFF);
}

// An iconv conversion descriptor closed on scope exit.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts in[0..inBytes) and appends to out. On a sequence it cannot convert it calls
  // onInvalid(out), which appends a replacement or returns false to stop; the offending input
  // unit (unitBytes) is skipped.
  template <typename OnInvalid>
  bool Run(const char* in, std::size_t inBytes, std::size_t unitBytes, std::vector<char>& out,
           OnInvalid onInvalid) {
    char* inPtr = const_cast<char*>(in);
    std::size_t inLeft = inBytes;
    char buffer[1024];
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
      char* outPtr = buffer;
      std::size_t outLeft = sizeof buffer;
      const std::size_t rc = iconv(cd_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.insert(out.end(), buffer, outPtr);
      if (rc != static_cast<std::size_t>(-1)) continue;
      if (errno == E2BIG) continue;
      if (errno != EILSEQ && errno != EINVAL) return false;
      if (!onInvalid(out)) return false;
      const std::size_t skip = unitBytes < inLeft ? unitBytes : inLeft;
      inPtr += skip;
      inLeft -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer;
    std::size_t outLeft = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
    out.insert(out.end(), buffer, outPtr);
    return true;
  }

 private:
  iconv_t cd_;
};

// The length of the well-formed UTF-8 sequence at text[0..left) and its code point; 0 when
// none starts there (overlong forms, surrogates, values above U+10FFFF, truncated or broken
// sequences), the same sequences the C library's converter refuses.
std::size_t DecodeUtf8(const unsigned char* text, std::size_t left, wchar_t& out) {
  const unsigned char lead = text[0];
  if (lead < 0x80) {
    out = static_cast<wchar_t>(lead);
    return 1;
  }
  std::size_t length;
  std::uint32_t cp, minimum;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, cp = lead & 0x1F, minimum = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, cp = lead & 0x0F, minimum = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, cp = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (left < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((text[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (text[k] & 0x3F);
  }
  if (cp < minimum || !IsValidScalar(static_cast<wchar_t>(cp))) return 0;
  out = static_cast<wchar_t>(cp);
  return length;
}

// UTF-8 to wide text without iconv: every relayed call converts its texts, and opening a
// converter costs more than converting. Each byte that starts no well-formed sequence becomes
// U+FFFD, or fails the conversion when strict.
bool Utf8ToWideText(const char* in, std::size_t inBytes, bool strict, std::vector<wchar_t>& out) {
  const auto* text = reinterpret_cast<const unsigned char*>(in);
  out.reserve(inBytes);
  for (std::size_t i = 0; i < inBytes;) {
    wchar_t c;
    const std::size_t length = DecodeUtf8(text + i, inBytes - i, c);
    if (length == 0) {
      if (strict) return false;
      out.push_back(kReplacement);
      ++i;
      continue;
    }
    out.push_back(c);
    i += length;
  }
  return true;
}

// Unicode scalar values to UTF-8.
void WideToUtf8Text(const std::vector<wchar_t>& text, std::vector<char>& out) {
  out.reserve(text.size());
  for (const wchar_t c : text) {
    const auto cp = static_cast<std::uint32_t>(c);
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Copies the result into the caller's buffer (or reports its size).
template <typename Char>
int Deliver(const std::vector<Char>& result, Char* out, int capacity) {
  if (result.empty()) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  const auto count = static_cast<int>(result.size());
  if (capacity == 0) return count;
  if (count > capacity) return Fail(ERROR_INSUFFICIENT_BUFFER);
  std::memcpy(out, result.data(), result.size() * sizeof(Char));
  return count;
}

}  // namespace

extern "C" UINT GetACP() {
  const UINT codePage = winlayer::text::CodePageOfCharset(winlayer::text::UserLocaleCharset());
  return codePage != 0 ? codePage : 20127;
}

extern "C" UINT GetOEMCP() { return GetACP(); }

extern "C" BOOL IsValidCodePage(UINT codePage) {
  const std::string name = IconvNameOfCodePage(codePage);
  if (name.empty()) return FALSE;
  Converter probe("WCHAR_T", name);
  return probe.ok() ? TRUE : FALSE;
}

extern "C" int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte,
                                   LPWSTR wideChar, int cchWideChar) {
  if (multiByte == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
      (wideChar == nullptr && cchWideChar != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  codePage = ResolveCodePage(codePage);
  const DWORD allowed =
      IsUnicodeCodePage(codePage)
          ? MB_ERR_INVALID_CHARS
          : (MB_PRECOMPOSED | MB_COMPOSITE | MB_USEGLYPHCHARS | MB_ERR_INVALID_CHARS);
  if ((flags & ~allowed) != 0) return Fail(ERROR_INVALID_FLAGS);
  const std::size_t inBytes =
      cbMultiByte == -1 ? std::strlen(multiByte) + 1 : static_cast<std::size_t>(cbMultiByte);
  const bool strict = (flags & MB_ERR_INVALID_CHARS) != 0;
  if (codePage == CP_UTF8) {
    std::vector<wchar_t> wide;
    if (!Utf8ToWideText(multiByte, inBytes, strict, wide))
      return Fail(ERROR_NO_UNICODE_TRANSLATION);
    return Deliver(wide, wideChar, cchWideChar);
  }
  const std::string charset = IconvNameOfCodePage(codePage);
  if (charset.empty()) return Fail(ERROR_INVALID_PARAMETER);
  Converter converter("WCHAR_T", charset);
  if (!converter.ok()) return Fail(ERROR_INVALID_PARAMETER);

  std::vector<char> bytes;
  const bool done = converter.Run(multiByte, inBytes, 1, bytes, [&](std::vector<char>& out) {
    if (strict) return false;
    const wchar_t replacement = kReplacement;
    const char* raw = reinterpret_cast<const char*>(&replacement);
    out.insert(out.end(), raw, raw + sizeof replacement);
    return true;
  });
  if (!done) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  std::vector<wchar_t> wide(bytes.size() / sizeof(wchar_t));
  if (!wide.empty()) std::memcpy(wide.data(), bytes.data(), wide.size() * sizeof(wchar_t));
  return Deliver(wide, wideChar, cchWideChar);
}

extern "C" int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar,
                                   LPSTR multiByte, int cbMultiByte, LPCSTR defaultChar,
                                   LPBOOL usedDefaultChar) {
  if (wideChar == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
      (multiByte == nullptr && cbMultiByte != 0))
    return Fail(ERROR_INVALID_PARAMETER);
  codePage = ResolveCodePage(codePage);
  const bool unicode = IsUnicodeCodePage(codePage);
  if (unicode && (defaultChar != nullptr || usedDefaultChar != nullptr))
    return Fail(ERROR_INVALID_PARAMETER);
  const DWORD allowed = unicode ? WC_ERR_INVALID_CHARS
                                : (WC_COMPOSITECHECK | WC_DISCARDNS | WC_SEPCHARS | WC_DEFAULTCHAR |
                                   WC_ERR_INVALID_CHARS | WC_NO_BEST_FIT_CHARS);
  if ((flags & ~allowed) != 0) return Fail(ERROR_INVALID_FLAGS);
  const std::size_t count =
      cchWideChar == -1 ? std::wcslen(wideChar) + 1 : static_cast<std::size_t>(cchWideChar);
  const bool strict = unicode && (flags & WC_ERR_INVALID_CHARS) != 0;
  // Characters that are no Unicode scalar values become U+FFFD (or fail) before conversion,
  // so every code page treats them alike.
  std::vector<wchar_t> input(wideChar, wideChar + count);
  for (wchar_t& c : input) {
    if (IsValidScalar(c)) continue;
    if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    c = kReplacement;
  }
  if (codePage == CP_UTF8) {
    std::vector<char> bytes;
    WideToUtf8Text(input, bytes);
    return Deliver(bytes, multiByte, cbMultiByte);
  }
  const std::string charset = IconvNameOfCodePage(codePage);
  if (charset.empty()) return Fail(ERROR_INVALID_PARAMETER);
  Converter converter(charset, "WCHAR_T");
  if (!converter.ok()) return Fail(ERROR_INVALID_PARAMETER);

  const std::string fallback = defaultChar != nullptr ? std::string(defaultChar, 1) : "?";
  bool usedDefault = false;
  std::vector<char> bytes;
  const bool done =
      converter.Run(reinterpret_cast<const char*>(input.data()), input.size() * sizeof(wchar_t),
                    sizeof(wchar_t), bytes, [&](std::vector<char>& out) {
                      out.insert(out.end(), fallback.begin(), fallback.end());
                      usedDefault = true;
                      return true;
                    });
  if (!done) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  if (usedDefaultChar != nullptr) *usedDefaultChar = usedDefault ? TRUE : FALSE;
  return Deliver(bytes, multiByte, cbMultiByte);
}
