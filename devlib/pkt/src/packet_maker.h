// The one packet-making routine behind both builders; they differ only in how a header is
// sealed.
#pragma once

#include <cstdint>

#include "devlib/pkt/packet_clock.h"
#include "devlib/pkt/update_packet.h"

namespace devlib {

class HeaderSealer {
 public:
  virtual ~HeaderSealer() = default;
  // Seals the 128-byte plaintext header into `sealed` (128 bytes). DEV_OK or the failure.
  virtual std::uint32_t Seal(const std::uint8_t* plain, std::uint8_t* sealed) = 0;
};

struct PacketRequest {
  const std::uint8_t* hardwareId;  // 8 bytes, or null for any key
  std::uint32_t function;
  std::uint32_t kind;
  std::uint16_t fileId;
  std::int32_t offset;
  const std::uint8_t* data;
  std::int32_t length;
  const ResolvedExeFile* executables;
};

// DEV_OK when the request can be made into packets, else the refusal; nothing is touched.
std::uint32_t Pkt_CheckRequest(const PacketRequest& request);

// Checks the request, then makes, seals and writes its packets (see update_packet.h).
std::uint32_t Pkt_MakePackets(const PacketRequest& request, HeaderSealer& sealer,
                              PacketClock& clock, std::uint8_t* output,
                              std::uint32_t& outputLength);

}  // namespace devlib
