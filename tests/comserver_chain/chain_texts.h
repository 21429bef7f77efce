// Texts of the chain's replies, written independently of ZelCtl's own codecs: base64 by
// OpenSSL, status texts as signed decimal, and the device statuses the scenarios meet.
#pragma once

#include <openssl/evp.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zelchain {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kInvalidHandle = 0xF0000002u;
inline constexpr std::uint32_t kInvalidParam = 0xF0000003u;
inline constexpr std::uint32_t kSecurityStatus = 0xF0000008u;
inline constexpr std::uint32_t kFileNotFound = 0xF000000Eu;
inline constexpr std::uint32_t kPinTriesLeft = 0xF000FF00u;  // OR the tries left

// A handle value no open ever issues.
inline constexpr std::uint32_t kUnknownHandle = 0xEFFFFFFEu;

inline std::string StatusText(std::uint32_t status) {
  return std::to_string(static_cast<std::int32_t>(status));
}

inline std::string Base64(const Bytes& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                static_cast<int>(bytes.size()));
  text.resize(static_cast<std::size_t>(n));
  return text;
}
inline std::string Base64(const std::string& text) {
  return Base64(Bytes(text.begin(), text.end()));
}

// The bytes of a padded base64 text; empty for a text that is not one.
inline Bytes FromBase64(const std::string& text) {
  if (text.size() % 4 != 0) return {};
  Bytes bytes(3 * text.size() / 4);
  const int n = EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return {};
  std::size_t size = static_cast<std::size_t>(n);
  for (std::size_t i = text.size(); i > 0 && text[i - 1] == '='; --i) --size;
  bytes.resize(size);
  return bytes;
}

// A pattern of bytes that depends on seed.
inline Bytes Pattern(std::size_t count, unsigned seed) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i)
    bytes[i] = static_cast<std::uint8_t>(i * 31 + seed * 7 + 1);
  return bytes;
}

}  // namespace zelchain
