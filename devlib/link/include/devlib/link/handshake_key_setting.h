// The handshake public key a user gives in place of the built-in one: a PEM file named by an
// environment variable, read once, at the first enumeration of the process. A key the user
// named and that cannot be used fails the enumeration; it never falls back to the built-in key.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/crypto/rsa.h"

namespace devlib {

inline constexpr const char* kHandshakeKeyFileVariable = "ZEL_HANDSHAKE_PUBLIC_KEY_FILE";
// A PEM public key of 1024 bits takes under 300 bytes; a longer file is not a key file.
inline constexpr std::size_t kHandshakeKeyFileMax = 8192;

// Why a text or file is not usable as the handshake key.
enum class HandshakeKeyProblem {
  kNone,
  kEmpty,
  kNotPublicKeyPem,  // neither a PEM "PUBLIC KEY" nor a PEM "RSA PUBLIC KEY"
  kNotRsa,
  kWrongSize,  // an RSA key of other than 1024 bits
  kUnreadable,
  kNotRegularFile,
  kTooLarge,
};
const char* Link_HandshakeKeyProblemText(HandshakeKeyProblem problem);

// Parses a PEM public key (length bytes of text; no terminating NUL needed) into the form the
// handshake uses: bit length 1024, modulus and exponent right-aligned big-endian. key is
// written only when the result is kNone. No I/O.
HandshakeKeyProblem Link_ParseHandshakeKeyPem(const char* text, std::size_t length,
                                              HostRsaKey* key);

// Reads a key file of at most kHandshakeKeyFileMax bytes (a regular file only, so that a pipe
// or device cannot hold the caller) and parses it. *systemError is the errno of a failed open
// or read, else 0.
HandshakeKeyProblem Link_ReadHandshakeKeyFile(const char* path, HostRsaKey* key, int* systemError);

// The handshake key in force: the built-in key when the variable is unset or empty, else the
// key of the file it names, read on the first call only. DEV_OK with *key set, or DEV_ERR_COMM
// with a failure line naming the variable, the file and why (on every call, since the cause
// stays until the process restarts).
std::uint32_t Link_HandshakeKeyInForce(HostRsaKey* key);

// Makes the next Link_HandshakeKeyInForce read the variable and the file again.
void Link_ForgetHandshakeKeySettingForTesting();

}  // namespace devlib
