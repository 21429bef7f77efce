#include <iconv.h>

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "charset_table.h"
#include "core/utf8_sequence.h"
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

bool IsValidScalar(wchar_t c) { return winlayer::IsUnicodeScalar(static_cast<std::uint32_t>(c)); }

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

// UTF-8 to wide text without iconv: every relayed call converts its texts, and opening a
// converter costs more than converting. Each byte that starts no well-formed sequence becomes
// U+FFFD, or fails the conversion when strict (-1). Writes to out unless it is null; returns
// the number of wide characters.
std::ptrdiff_t Utf8ToWideText(const char* in, std::size_t inBytes, bool strict, wchar_t* out) {
  const auto* text = reinterpret_cast<const unsigned char*>(in);
  std::ptrdiff_t count = 0;
  for (std::size_t i = 0; i < inBytes; ++count) {
    std::uint32_t cp;
    const std::size_t length = winlayer::DecodeUtf8Sequence(text + i, inBytes - i, &cp);
    if (length == 0) {
      if (strict) return -1;
      cp = kReplacement;
    }
    if (out != nullptr) out[count] = static_cast<wchar_t>(cp);
    i += length == 0 ? 1 : length;
  }
  return count;
}

// Wide text to UTF-8; what is no Unicode scalar value becomes U+FFFD, or fails the conversion
// when strict (-1). Writes to out unless it is null; returns the number of bytes.
std::ptrdiff_t WideToUtf8Text(const wchar_t* text, std::size_t count, bool strict, char* out) {
  std::ptrdiff_t length = 0;
  for (std::size_t i = 0; i < count; ++i) {
    auto cp = static_cast<std::uint32_t>(text[i]);
    if (!IsValidScalar(text[i])) {
      if (strict) return -1;
      cp = kReplacement;
    }
    char sequence[4];
    const std::size_t n = winlayer::EncodeUtf8Sequence(cp, sequence);
    if (out != nullptr) std::memcpy(out + length, sequence, n);
    length += static_cast<std::ptrdiff_t>(n);
  }
  return length;
}

int Fail(DWORD error) {
  SetLastError(error);
  return 0;
}

// Counts the text with convert(nullptr), then converts into the caller's buffer when it is
// large enough (or reports the size), as the two Windows conversions do.
template <typename Char, typename Convert>
int DeliverCounted(Convert convert, Char* out, int capacity) {
  const std::ptrdiff_t count = convert(nullptr);
  if (count <= 0) return Fail(ERROR_NO_UNICODE_TRANSLATION);
  if (count > INT_MAX) return Fail(ERROR_INVALID_PARAMETER);
  if (capacity == 0) return static_cast<int>(count);
  if (count > capacity) return Fail(ERROR_INSUFFICIENT_BUFFER);
  convert(out);
  return static_cast<int>(count);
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
    return DeliverCounted(
        [&](wchar_t* out) { return Utf8ToWideText(multiByte, inBytes, strict, out); }, wideChar,
        cchWideChar);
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
  if (codePage == CP_UTF8) {
    return DeliverCounted([&](char* out) { return WideToUtf8Text(wideChar, count, strict, out); },
                          multiByte, cbMultiByte);
  }
  // Characters that are no Unicode scalar values become U+FFFD (or fail) before conversion,
  // so every code page treats them alike.
  std::vector<wchar_t> input(wideChar, wideChar + count);
  for (wchar_t& c : input) {
    if (IsValidScalar(c)) continue;
    if (strict) return Fail(ERROR_NO_UNICODE_TRANSLATION);
    c = kReplacement;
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
