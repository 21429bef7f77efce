#include <cstring>

#include "devlib/pkt/update_packet.h"

namespace devlib {

void Pkt_LoadPubKey(const RsaPublicKey& key, HostRsaKey& hostKey) {
  std::memset(&hostKey, 0, sizeof hostKey);
  hostKey.bitLength = key.bitLength;
  std::memcpy(hostKey.modulus, key.modulus, sizeof hostKey.modulus);
  std::uint8_t* tail = hostKey.exponent + sizeof hostKey.exponent - 4;
  tail[0] = static_cast<std::uint8_t>(key.exponent >> 24);
  tail[1] = static_cast<std::uint8_t>(key.exponent >> 16);
  tail[2] = static_cast<std::uint8_t>(key.exponent >> 8);
  tail[3] = static_cast<std::uint8_t>(key.exponent);
}

}  // namespace devlib
