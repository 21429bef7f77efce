// Opens update packets the way a key would, with OpenSSL alone (never the library's own
// crypto): the raw RSA private operation on the header, RC4 on the payload.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "devlib/pkt/update_packet.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace pkttest {

// A 1024-bit RSA update key pair (public exponent 65537), its public half as the library's record.
class UpdateKeyPair {
 public:
  UpdateKeyPair();
  ~UpdateKeyPair();
  UpdateKeyPair(const UpdateKeyPair&) = delete;
  UpdateKeyPair& operator=(const UpdateKeyPair&) = delete;

  const devlib::RsaPublicKey& publicKey() const { return public_; }
  // The 128-byte plaintext of a sealed header (raw private operation, no padding).
  std::vector<std::uint8_t> OpenHeader(const std::uint8_t* sealed) const;
  // The raw public operation, as a mother key answering a header exchange would seal it.
  std::vector<std::uint8_t> SealHeader(const std::uint8_t* plain) const;

 private:
  EVP_PKEY* key_;
  devlib::RsaPublicKey public_{};
};

// One key pair per test process (generation takes a moment).
const UpdateKeyPair& SharedUpdateKey();

struct OpenedPacket {
  devlib::UpdatePacketHeader header;
  std::vector<std::uint8_t> payload;  // deciphered, payloadLength bytes
  bool restIsZero;                    // the payload area beyond payloadLength
};

// Opens one 1024-byte packet sealed for `key`.
OpenedPacket OpenPacket(const UpdateKeyPair& key, const std::uint8_t* packet);
// Opens every packet of `length` bytes of output.
std::vector<OpenedPacket> OpenPackets(const UpdateKeyPair& key, const std::uint8_t* packets,
                                      std::size_t length);

// The sum of the bytes, each taken unsigned.
std::uint32_t ByteSum(const std::vector<std::uint8_t>& bytes);

}  // namespace pkttest
