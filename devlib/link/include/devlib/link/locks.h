// The named mutexes that serialise every exchange with a key between all processes of the
// machine: one global mutex, then one per key. Both are open to every user (null DACL) and
// recursive for the owning thread. Since any program may take them, every wait is bounded
// (Link_LockWaitMs): a holder that never lets go makes calls fail instead of hanging them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/link/device_record.h"

namespace devlib {

constexpr char kGlobalMutexName[] = "Global\\KV_QUORIN-ZEL_GLOBE_MUTEX";
constexpr std::size_t kMutexNameMax = 255;  // characters, prefix included, NUL not counted

// How long a lock is waited for, in milliseconds: long enough for any exchange of another
// process, update packets included. ZEL_DEVLIB_LOCK_WAIT_MS (1 to 3600000) changes it.
constexpr std::uint32_t kDefaultLockWaitMs = 30000;
constexpr std::uint32_t kMaxLockWaitMs = 3600000;
constexpr char kLockWaitVariable[] = "ZEL_DEVLIB_LOCK_WAIT_MS";
// The bound in force: the variable when it holds a whole number in range, else the default.
std::uint32_t Link_LockWaitMs();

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
// Takes the global mutex, then the record's key mutex (when a record with one is given). A
// mutex whose holder ended without releasing it is taken as free. DEV_OK with both held;
// otherwise nothing is held: DEV_ERR_COMM when a mutex stayed held by someone else for the
// whole bound (a failure line names it), DEV_ERR_INVALID_HANDLE when the record's link was
// closed meanwhile (by another thread).
std::uint32_t Link_Lock(const DeviceRecord* record);
// Releases the record's key mutex (when given), then the global mutex.
void Link_Unlock(const DeviceRecord* record);

// Ends the link of an open record, frees it and retires its handle, under the global mutex;
// DEV_OK, also for none. DEV_ERR_INVALID_HANDLE, with the record left open, for an unknown
// transport, and for a record another thread closed first (nothing is touched twice); the
// status of Link_Lock, with the record left open, when the global mutex cannot be had.
// A thread may close a record that another is working with: that one's next exchange on it
// is refused with DEV_ERR_INVALID_HANDLE, and the memory lives until its RecordRef goes.
std::uint32_t Link_Close(DeviceRecord* record);

}  // namespace devlib
