#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "devlib/crypto/secret.h"
#include "devlib/pkt/update_packet.h"

namespace devlib {
namespace {

// Fills length bytes from the kernel's CSPRNG, retrying interrupted and partial reads.
bool SystemRandom(std::uint8_t* out, std::size_t length) {
  while (length > 0) {
    ssize_t got = getrandom(out, length, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    out += got;
    length -= static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

bool Pkt_RandomKey(std::uint8_t key[kPacketKeySize]) {
  if (!SystemRandom(key, kPacketKeySize)) {
    WipeSecret(key, kPacketKeySize);
    return false;
  }
  // A zero byte is drawn again, so every byte is uniform over 1..255.
  for (std::uint32_t k = 0; k < kPacketKeySize; ++k) {
    while (key[k] == 0) {
      if (!SystemRandom(&key[k], 1)) {
        WipeSecret(key, kPacketKeySize);
        return false;
      }
    }
  }
  return true;
}

}  // namespace devlib
