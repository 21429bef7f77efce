// Fuzz target: whatever a handshake key file holds, the parser reads only the text it is given
// and writes a key only when it takes the text as a 1024-bit RSA public key.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devlib/link/handshake_key_setting.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devlib;
  HostRsaKey key;
  std::memset(&key, 0xA5, sizeof key);
  const HandshakeKeyProblem problem =
      Link_ParseHandshakeKeyPem(reinterpret_cast<const char*>(data), size, &key);
  if (problem == HandshakeKeyProblem::kNone && key.bitLength != kRsaKeyBits) std::abort();
  if (problem != HandshakeKeyProblem::kNone && key.bitLength != 0xA5A5A5A5u) std::abort();
  return 0;
}
