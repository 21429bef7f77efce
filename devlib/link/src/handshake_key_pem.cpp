// The pure half of the handshake key setting: PEM text to the handshake's key record.
#include <mbedtls/pk.h>
#include <mbedtls/rsa.h>

#include <array>
#include <cstring>

#include "devlib/link/handshake_key_setting.h"

namespace devlib {
namespace {

class PkContext {
 public:
  PkContext() { mbedtls_pk_init(&context_); }
  ~PkContext() { mbedtls_pk_free(&context_); }
  PkContext(const PkContext&) = delete;
  PkContext& operator=(const PkContext&) = delete;
  mbedtls_pk_context* get() { return &context_; }

 private:
  mbedtls_pk_context context_;
};

}  // namespace

const char* Link_HandshakeKeyProblemText(HandshakeKeyProblem problem) {
  switch (problem) {
    case HandshakeKeyProblem::kNone:
      return "usable";
    case HandshakeKeyProblem::kEmpty:
      return "empty";
    case HandshakeKeyProblem::kNotPublicKeyPem:
      return "not a PEM public key";
    case HandshakeKeyProblem::kNotRsa:
      return "not an RSA key";
    case HandshakeKeyProblem::kWrongSize:
      return "not a 1024-bit RSA key";
    case HandshakeKeyProblem::kUnreadable:
      return "cannot be read";
    case HandshakeKeyProblem::kNotRegularFile:
      return "not a regular file";
    case HandshakeKeyProblem::kTooLarge:
      return "larger than a key file";
  }
  return "unknown problem";
}

HandshakeKeyProblem Link_ParseHandshakeKeyPem(const char* text, std::size_t length,
                                              HostRsaKey* key) {
  if (length == 0) return HandshakeKeyProblem::kEmpty;
  if (length > kHandshakeKeyFileMax) return HandshakeKeyProblem::kTooLarge;
  // The PEM reader wants the text with its terminating NUL counted in.
  std::array<unsigned char, kHandshakeKeyFileMax + 1> terminated{};
  std::memcpy(terminated.data(), text, length);
  if (std::memchr(text, '\0', length) != nullptr) return HandshakeKeyProblem::kNotPublicKeyPem;
  if (std::strstr(reinterpret_cast<const char*>(terminated.data()), "-----BEGIN") == nullptr) {
    return HandshakeKeyProblem::kNotPublicKeyPem;  // the reader would also take DER
  }
  PkContext pk;
  if (mbedtls_pk_parse_public_key(pk.get(), terminated.data(), length + 1) != 0) {
    return HandshakeKeyProblem::kNotPublicKeyPem;
  }
  if (mbedtls_pk_get_type(pk.get()) != MBEDTLS_PK_RSA) return HandshakeKeyProblem::kNotRsa;
  if (mbedtls_pk_get_bitlen(pk.get()) != kRsaKeyBits) return HandshakeKeyProblem::kWrongSize;
  HostRsaKey parsed{};
  parsed.bitLength = kRsaKeyBits;
  if (mbedtls_rsa_export_raw(mbedtls_pk_rsa(*pk.get()), parsed.modulus, sizeof parsed.modulus,
                             nullptr, 0, nullptr, 0, nullptr, 0, parsed.exponent,
                             sizeof parsed.exponent) != 0) {
    return HandshakeKeyProblem::kWrongSize;
  }
  *key = parsed;
  return HandshakeKeyProblem::kNone;
}

}  // namespace devlib
