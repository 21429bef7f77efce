// Log lines carry texts that clients chose (request path, headers, close reasons).
#pragma once

#include <string>
#include <string_view>

namespace wsrelay {

// The text with every byte that could end a line or drive a terminal written as \xHH:
// C0 controls, DEL, the C1 controls (U+0080 to U+009F) and bytes that are not well-formed
// UTF-8. Everything else, backslashes included, is copied unchanged.
std::string EscapeForLog(std::string_view text);

}  // namespace wsrelay
