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

// A well-formed sequence of length n at text[i] that a terminal would act on rather than show.
bool Disruptive(std::string_view text, std::size_t i, long n) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  if (n == 1) return byte(0) < 0x20 || byte(0) == 0x7F;
  // C1 controls: U+0080..U+009F are C2 80..C2 9F.
  if (n == 2) return byte(0) == 0xC2 && byte(1) < 0xA0;
  if (n == 3 && byte(0) == 0xE2) {
    // Embeddings and overrides U+202A..U+202E are E2 80 AA..AE; isolates U+2066..U+2069 are
    // E2 81 A6..A9.
    if (byte(1) == 0x80) return byte(2) >= 0xAA && byte(2) <= 0xAE;
    if (byte(1) == 0x81) return byte(2) >= 0xA6 && byte(2) <= 0xA9;
  }
  return false;
}

}  // namespace

std::string EscapeForLog(std::string_view text, std::size_t maxBytes) {
  const bool cut = text.size() > maxBytes;
  if (cut) text = text.substr(0, maxBytes);
  std::string out;
  out.reserve(text.size() + (cut ? 3 : 0));
  for (std::size_t i = 0; i < text.size();) {
    const long n = plugin::Utf8SequenceAt(text, i);
    const std::size_t length = static_cast<std::size_t>(n > 0 ? n : -n);
    if (n < 0 || Disruptive(text, i, n)) {
      for (std::size_t k = 0; k < length; ++k)
        AppendEscaped(out, static_cast<unsigned char>(text[i + k]));
    } else {
      out.append(text.substr(i, length));
    }
    i += length;
  }
  if (cut) out += "...";
  return out;
}

}  // namespace wsrelay
