// The key's device information: sent by the key in the handshake reply, kept in its record
// and handed to callers of the enumeration (one 40-byte record per key).
#pragma once

#include <cstddef>
#include <cstdint>

namespace devlib {

constexpr std::uint32_t kTransportHid = 0;
constexpr std::uint32_t kTransportCard = 1;

// Most keys one enumeration lists, and so the most records it hands to its caller.
constexpr std::size_t kDeviceListSize = 64;

struct DeviceInfo {
  std::uint8_t keyData[16];    // as the key sends it, except byte 3, which the host zeroes
  std::uint32_t infoWord0;     // little-endian; the first value shown to clients
  std::uint32_t infoWord1;     // little-endian; the second value shown to clients
  std::uint8_t hardwareId[8];  // the key's hardware id
  std::uint8_t reserved[4];    // as the key sends it
  std::uint32_t transport;     // set by the host: kTransportHid or kTransportCard
};

static_assert(sizeof(DeviceInfo) == 40);
static_assert(offsetof(DeviceInfo, keyData) == 0);
static_assert(offsetof(DeviceInfo, infoWord0) == 16);
static_assert(offsetof(DeviceInfo, infoWord1) == 20);
static_assert(offsetof(DeviceInfo, hardwareId) == 24);
static_assert(offsetof(DeviceInfo, reserved) == 32);
static_assert(offsetof(DeviceInfo, transport) == 36);

}  // namespace devlib
