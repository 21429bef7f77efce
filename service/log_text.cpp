#include "log_text.h"

#include "plugin/utf8_repair.h"

namespace wsrelay {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

}  // namespace

std::string EscapeForLog(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const long n = plugin::Utf8SequenceAt(text, i);
    const std::size_t length = static_cast<std::size_t>(n > 0 ? n : -n);
    const auto lead = static_cast<unsigned char>(text[i]);
    const bool control = lead < 0x20 || lead == 0x7F;
    // U+0080..U+009F are C2 80..C2 9F.
    const bool c1 = n == 2 && lead == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if (n < 0 || control || c1) {
      for (std::size_t k = 0; k < length; ++k)
        AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  return out;
}

}  // namespace wsrelay
