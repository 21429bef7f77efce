// The named mutexes that serialise every exchange with a key between all processes of the
// machine: one global mutex, then one per key. Both are open to every user (null DACL) and
// recursive for the owning thread; every wait is without time-out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/link/device_record.h"

namespace devlib {

constexpr char kGlobalMutexName[] = "Global\\KV_QUORIN-ZEL_GLOBE_MUTEX";
constexpr std::size_t kMutexNameMax = 255;  // characters, prefix included, NUL not counted

// Per-key mutex name: the path or reader name with every "\" replaced by "R", behind
// "Global\" unless win9x. Writes it with its NUL into name (kMutexNameMax + 1 bytes); false,
// with nothing written, when it would not fit.
bool Link_DeviceMutexName(const char* path, bool win9x, char name[kMutexNameMax + 1]);

// Opens or creates the global mutex once; later calls do nothing. DEV_OK, or DEV_ERR_COMM
// when it can be neither opened nor created.
std::uint32_t Link_OpenGlobalMutex();
// Opens (synchronize access) or creates the per-key mutex; its handle, or null when the name
// does not fit or the security descriptor cannot be set up. The caller closes it.
HANDLE Link_OpenDeviceMutex(bool initialOwner, const char* path);
// True on the Windows 9x family; cached after the first successful query.
bool Link_IsWin9x();
// Takes the global mutex, then the record's key mutex (when a record with one is given).
void Link_Lock(const DeviceRecord* record);
// Releases the record's key mutex (when given), then the global mutex.
void Link_Unlock(const DeviceRecord* record);

// Ends the link of an open record, frees it and retires its handle; DEV_OK for none.
// DEV_ERR_INVALID_HANDLE, with the record left open, for an unknown transport.
std::uint32_t Link_Close(DeviceRecord* record);

}  // namespace devlib
