// The two process-wide tables of open links (smart card and HID), 64 rows each: the link's OS
// handle (0 = free row) and the channel key of its handshake. Changed under the global mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/link/device_record.h"

namespace devlib {

constexpr std::size_t kSessionRows = 64;

struct SessionEntry {
  std::intptr_t osHandle;
  std::uint8_t channelKey[8];
};

// Store the pair in the first free row; false when the table is full or osHandle is 0.
bool Link_AddCcidSession(std::intptr_t cardHandle, const std::uint8_t channelKey[8]);
bool Link_AddHidSession(std::intptr_t hidHandle, const std::uint8_t channelKey[8]);
// Copy the channel key of the first row with that handle; false (key untouched) when none.
bool Link_FindCcidSession(std::intptr_t cardHandle, std::uint8_t channelKey[8]);
bool Link_FindHidSession(std::intptr_t hidHandle, std::uint8_t channelKey[8]);
// Clear the first row with that handle; nothing when none.
void Link_RemoveCcidSession(std::intptr_t cardHandle);
void Link_RemoveHidSession(std::intptr_t hidHandle);

// The channel key of an open record's link in the table of kind (kTransportCard: its card
// handle, kTransportHid: its HID handle); false (key untouched) when there is none.
bool Link_FindSession(std::uint16_t kind, const DeviceRecord& record, std::uint8_t channelKey[8]);

}  // namespace devlib
