// Log lines carry texts that clients chose (request path, headers, close reasons).
#pragma once

#include <string>
#include <string_view>

namespace wsrelay {

// The text with every byte that could end a line or drive a terminal written as \xHH:
// C0 controls, DEL, the C1 controls (U+0080 to U+009F) and bytes that are not well-formed
// UTF-8. Everything else, backslashes included, is copied unchanged.
std::string EscapeForLog(std::string_view text);

// True when EscapeForLog would change nothing because text is printable ASCII only: the
// common case, written without a copy.
inline bool IsPlainLogText(std::string_view text) {
  for (const char c : text) {
    if (c < 0x20 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace wsrelay
