// Log lines carry texts that clients chose (request path, headers, origins, close reasons).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wsrelay {

// The longest text one log line carries: a line is cut after this many bytes and marked
// with "..." (a request header alone may be 16 KB).
inline constexpr std::size_t kMaxLogText = 1024;

// The text, cut to maxBytes, with every byte that could end a line or drive a terminal
// written as \xHH: C0 controls, DEL, the C1 controls (U+0080 to U+009F), the format
// characters that reorder text (U+202A to U+202E, U+2066 to U+2069) and bytes that are not
// well-formed UTF-8. Everything else, backslashes included, is copied unchanged.
std::string EscapeForLog(std::string_view text, std::size_t maxBytes = kMaxLogText);

// True when EscapeForLog would change nothing because text is short printable ASCII: the
// common case, written without a copy.
inline bool IsPlainLogText(std::string_view text) {
  if (text.size() > kMaxLogText) return false;
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace wsrelay
