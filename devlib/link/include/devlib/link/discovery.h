// Finding the keys (behind "KV QUORIN ZEL" smart-card readers and as HID devices 0x3A5C:0x0209)
// and opening them. Both hold the global mutex for their whole run.
#pragma once

#include <cstdint>

#include "devlib/link/device_info.h"
#include "devlib/link/device_record.h"

namespace devlib {

constexpr char kReaderPrefix[] = "KV QUORIN ZEL";
constexpr std::uint16_t kKeyVendorId = 0x3A5C;
constexpr std::uint16_t kKeyProductId = 0x0209;
constexpr std::uint32_t kHidInterfacesScanned = 32;

// Rebuilds the device list (smart-card keys first, then HID keys) and writes one DeviceInfo per
// key listed into infos (64 entries, or null). *count = keys listed; DEV_OK when there is at
// least one, else DEV_ERR_NO_DEVICE.
std::uint32_t Link_Enum(DeviceInfo* infos, std::uint32_t* count);
// Opens list entry index as a new record with a fresh handshake; *handle on DEV_OK only.
// When its transport's session table is full (64 links), the open first closes the link of
// that transport used least recently and retires its handle: links that callers dropped without
// a close are reclaimed so, and no link is closed while fewer than 64 are open.
std::uint32_t Link_Open(std::uint32_t* handle, std::int32_t index);
// Closes the issued link of transport used least recently (Link_LeastRecentlyUsed); false when
// there is none or it cannot be closed. Called under the global mutex.
bool Link_CloseLeastRecentlyUsed(std::uint16_t transport);

// Why a scan listed no key. One scan finding nothing is no failure of an enumeration in which
// the other finds keys (a machine without pcscd that has HID keys, say), so the enumeration
// takes the reason here and writes it only when no key at all was found.
struct ScanShortfall {
  char text[160];
};

// Parts of the enumeration and the open, run under the global mutex. A scan that ends without
// a key writes why on the failure log, or into *shortfall when one is given.
std::uint32_t Link_EnumCcid(DeviceInfo* infos, std::uint32_t* count,
                            ScanShortfall* shortfall = nullptr);
std::uint32_t Link_EnumHid(DeviceInfo* infos, std::uint32_t* count,
                           ScanShortfall* shortfall = nullptr);
std::uint32_t Link_OpenCcid(DeviceRecord* record);
std::uint32_t Link_OpenHid(DeviceRecord* record);

// True when a path or reader name fits the record and the per-key mutex name; a key whose
// name does not is never listed (a shortened name could be another key's).
bool Link_PathFits(const char* path);

}  // namespace devlib
