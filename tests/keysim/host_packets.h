// The host's update-packet makers (devlib/pkt) behind plain bytes, with a packet clock that
// does not wait. Apart from the command builders, whose records header the packet makers do
// not share yet.
#pragma once

#include <cstdint>
#include <vector>

namespace keysim::testkit {

using ByteVector = std::vector<std::uint8_t>;

struct HostExe {
  std::uint16_t fileId;
  std::uint8_t callLimit;
  ByteVector image;
};

struct HostPacketRequest {
  ByteVector hardwareId = ByteVector(8, 0xFF);
  std::uint32_t function = 0;
  std::uint32_t kind = 0;
  std::uint16_t fileId = 0;
  std::int32_t offset = 0;
  ByteVector data;
  std::vector<HostExe> executables;  // function 6
};

struct HostPackets {
  std::uint32_t status = 0;
  ByteVector packets;
};

// Pkt_MakeUpdatePacket with the 264-byte public update key.
HostPackets MakeHostPackets(const HostPacketRequest& request, const std::uint8_t* publicKey);
// Pkt_MakeUpdatePacketFromMother through the open mother key `handle`.
HostPackets MakeMotherPackets(const HostPacketRequest& request, std::uint32_t handle);

}  // namespace keysim::testkit
