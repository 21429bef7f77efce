#include "base64_text.h"

#include <mbedtls/base64.h>

#include <cstring>

namespace zelctl {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The six-bit value of an alphabet character, or -1.
int ValueOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::vector<std::uint8_t> Base64_Decode(const char* text) {
  std::vector<std::uint8_t> out;
  if (!text || !*text) return out;
  out.reserve(3 * std::strlen(text) / 4);
  const char* p = text;
  for (;;) {
    const int v0 = ValueOf(p[0]);
    const int v1 = v0 < 0 ? -1 : ValueOf(p[1]);
    if (v1 < 0) return {};
    const bool pad2 = p[2] == '=';
    const int v2 = pad2 ? 0 : ValueOf(p[2]);
    if (v2 < 0) return {};
    // The last character is checked even when the third one already ends the group.
    const bool pad3 = p[3] == '=';
    const int v3 = pad3 ? 0 : ValueOf(p[3]);
    if (v3 < 0) return {};
    out.push_back(std::uint8_t((v0 << 2) | (v1 >> 4)));
    if (!pad2) {
      out.push_back(std::uint8_t((v2 >> 2) | ((v1 << 4) & 0xFF)));
      if (!pad3) out.push_back(std::uint8_t(((v2 << 6) & 0xFF) | v3));
    }
    p += 4;
    if (*p == '\0') return out;
  }
}

std::string Base64_Encode(const std::uint8_t* data, long len) {
  std::string out;
  if (len <= 0 || !data) return out;
  const std::size_t n = std::size_t(len);
  out.resize((n + 2) / 3 * 4);
  char* w = out.data();
  std::size_t i = 0;
  for (; i + 3 <= n; i += 3, w += 4) {
    const unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
    w[0] = kAlphabet[b0 >> 2];
    w[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    w[2] = kAlphabet[((b1 & 0x0F) << 2) | (b2 >> 6)];
    w[3] = kAlphabet[b2 & 0x3F];
  }
  if (n - i == 1) {
    const unsigned b0 = data[i];
    w[0] = kAlphabet[b0 >> 2];
    w[1] = kAlphabet[(b0 & 0x03) << 4];
    w[2] = '=';
    w[3] = '=';
  } else if (n - i == 2) {
    const unsigned b0 = data[i], b1 = data[i + 1];
    w[0] = kAlphabet[b0 >> 2];
    w[1] = kAlphabet[((b0 & 0x03) << 4) | (b1 >> 4)];
    w[2] = kAlphabet[(b1 & 0x0F) << 2];
    w[3] = '=';
  }
  return out;
}

std::size_t DecodeCountedBase64(const std::string& text, std::size_t chars,
                                std::uint8_t* destination, std::size_t capacity) {
  // The narrow text ends at its first NUL, as the decoder's callers see it.
  const std::size_t length = std::strlen(text.c_str());
  const std::size_t n = chars < length ? chars : length;
  std::size_t written = 0;
  if (mbedtls_base64_decode(destination, capacity, &written,
                            reinterpret_cast<const unsigned char*>(text.data()), n) != 0)
    return 0;
  return written;
}

}  // namespace zelctl
