#include <cstring>

#include "devlib/link/status.h"
#include "packet_maker.h"

namespace devlib {
namespace {

constexpr std::uint32_t kSmallestSafeExponent = 3;

// Seals headers with the caller's public update key.
class RsaHeaderSealer final : public HeaderSealer {
 public:
  explicit RsaHeaderSealer(const HostRsaKey& key) : key_(key) {}
  std::uint32_t Seal(const std::uint8_t* plain, std::uint8_t* sealed) override {
    std::uint32_t length = 0;
    // A failed public block would leave the header zeroed or in the clear.
    if (Rsa_PublicBlock(sealed, length, plain, kPacketHeaderSize, key_) != kRsaOk ||
        length != kPacketHeaderSize) {
      return DEV_ERR_INVALID_PARAM;
    }
    return DEV_OK;
  }

 private:
  const HostRsaKey& key_;
};

// A key that really hides the header: 1024 bits (top bit of the modulus set) and an exponent
// of at least 3 (1 would leave the header, packet key included, in the clear).
bool IsUsableUpdateKey(const RsaPublicKey& key) {
  return key.bitLength == kRsaKeyBits && (key.modulus[0] & 0x80) != 0 &&
         key.exponent >= kSmallestSafeExponent;
}

}  // namespace

std::uint32_t Pkt_MakeUpdatePacket(std::uint32_t /*handle*/, const std::uint8_t* hardwareId,
                                   std::uint32_t function, std::uint32_t kind, std::uint16_t fileId,
                                   std::int32_t offset, const std::uint8_t* data,
                                   std::int32_t length, const ResolvedExeFile* executables,
                                   const RsaPublicKey& key, std::uint8_t* output,
                                   std::uint32_t& outputLength) {
  const PacketRequest request{hardwareId, function, kind,   fileId,
                              offset,     data,     length, executables};
  std::uint32_t status = Pkt_CheckRequest(request);
  if (status != DEV_OK) return status;
  if (!IsUsableUpdateKey(key)) return DEV_ERR_INVALID_PARAM;
  HostRsaKey hostKey;
  Pkt_LoadPubKey(key, hostKey);
  RsaHeaderSealer sealer(hostKey);
  return Pkt_MakePackets(request, sealer, Pkt_Clock(), output, outputLength);
}

}  // namespace devlib
