// Log lines carry texts that clients chose (request path, headers, origins, close reasons).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace wsrelay {

// The longest text one log line carries, escapes included: a line is cut before it would pass
// this many bytes and marked with "..." (a request header alone may be 16 KB).
inline constexpr std::size_t kMaxLogText = 1024;

// The text, cut to at most maxBytes once escaped, with every character that could end a line,
// drive a terminal or hide or reorder text written as \xHH per byte: C0 controls, DEL, the
// C1 controls (U+0080 to U+009F), Unicode's format characters (among them the marks,
// embeddings and isolates that reorder text, zero widths and U+FEFF), its line and paragraph
// separators (U+2028, U+2029), and bytes that are not well-formed UTF-8. Everything else,
// backslashes included, is copied unchanged.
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
