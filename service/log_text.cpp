#include "log_text.h"

#include <algorithm>
#include <cstdint>

#include "plugin/utf8_repair.h"

namespace wsrelay {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static const char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

std::uint32_t CodePoint(std::string_view text, std::size_t i, long n) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint32_t>(text[i + k]) & 0xFF; };
  if (n == 1) return byte(0);
  std::uint32_t cp = byte(0) & (0x7F >> n);
  for (long k = 1; k < n; ++k) cp = (cp << 6) | (byte(k) & 0x3F);
  return cp;
}

// Characters a terminal would act on, hide or reorder rather than show: controls (C0, DEL,
// C1), Unicode's format characters (Cf: the marks and embeddings that reorder text, zero
// widths, the byte order mark, tags) and its line and paragraph separators.
bool Disruptive(std::uint32_t cp) {
  static const std::uint32_t kRanges[][2] = {
      {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x0600, 0x0605},
      {0x061C, 0x061C},   {0x06DD, 0x06DD},   {0x070F, 0x070F},   {0x0890, 0x0891},
      {0x08E2, 0x08E2},   {0x180E, 0x180E},   {0x200B, 0x200F},   {0x2028, 0x202E},
      {0x2060, 0x2064},   {0x2066, 0x206F},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},
      {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3},
      {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
  };
  for (const auto& range : kRanges) {
    if (cp >= range[0] && cp <= range[1]) return true;
  }
  return false;
}

}  // namespace

std::string EscapeForLog(std::string_view text, std::size_t maxBytes) {
  std::string out;
  out.reserve(std::min(text.size(), maxBytes) + 3);
  bool cut = false;
  for (std::size_t i = 0; i < text.size();) {
    const long n = plugin::Utf8SequenceAt(text, i);
    const std::size_t length = static_cast<std::size_t>(n > 0 ? n : -n);
    const bool escape = n < 0 || Disruptive(CodePoint(text, i, n));
    // The bound holds for the line as written, escapes included.
    if (out.size() + (escape ? 4 * length : length) > maxBytes) {
      cut = true;
      break;
    }
    if (escape) {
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
