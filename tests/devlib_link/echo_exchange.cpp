/*
 * Helpers that link tests share. They build an echo command from a fixed byte pattern, open the
 * first listed key of a transport, and close a key by its raw handle value through the record
 * lookup. OpenFirst uses the device list as it stands and enumerates only when no entry matches
 * the transport.
 */
#include "echo_exchange.h"

#include "devlib/link/discovery.h"
#include "devlib/link/locks.h"
#include "devlib/link/status.h"

namespace devlib::linktest {

std::vector<std::uint8_t> EchoPattern(std::size_t lc, unsigned seed) {
  std::vector<std::uint8_t> data(lc);
  // Byte i is (i*31 + seed) cut to 8 bits. With seed 5 the data starts 5, 36, 67.
  for (std::size_t i = 0; i < lc; ++i) data[i] = static_cast<std::uint8_t>(i * 31 + seed);
  return data;
}

void FillEcho(CommandBlock& block, std::size_t lc, unsigned seed) {
  const auto data = EchoPattern(lc, seed);
  CommandBlock_Fill(block, kEchoIns, 0, 0, data.data(), data.size());
}

std::uint32_t OpenFirst(std::uint16_t transport) {
  for (int pass = 0; pass < 2; ++pass) {
    const DeviceList& list = Link_DeviceList();
    for (std::uint32_t i = 0; i < list.count; ++i) {
      if (list.entries[i].transport != transport) continue;
      std::uint32_t handle = 0;
      return Link_Open(&handle, static_cast<std::int32_t>(i)) == DEV_OK ? handle : 0;
    }
    std::uint32_t count = 0;
    // An enumeration failure ends the search at once. Otherwise the second pass looks at the
    // refreshed list, and it never enumerates again.
    if (pass == 0 && Link_Enum(nullptr, &count) != DEV_OK) return 0;
  }
  return 0;
}

std::uint32_t CloseHandleValue(std::uint32_t handle) {
  DeviceRecord* record = Link_FindRecord(handle);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  return Link_Close(record);
}

}  // namespace devlib::linktest
