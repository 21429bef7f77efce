/*
 * Serialises device access across threads and processes with a named global mutex and a named
 * mutex for each device. Both are created with a null DACL so that any user's process can open
 * them. Link_Lock takes the global mutex and then the record's key mutex, each within a wait bound
 * read from the environment. Link_Unlock releases them in reverse order. The platform check is
 * cached after its first success and decides whether device mutex names get the "Global\\" prefix.
 */
#include "devlib/link/locks.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "devlib/link/failure_log.h"
#include "devlib/link/status.h"
#include "winlayer/last_error.h"
#include "winlayer/sync.h"
#include "winlayer/sysinfo.h"

namespace devlib {

namespace {

// Kept for the life of the process. Null means open and create both failed, and locking then goes
// ahead without a global mutex.
HANDLE g_globalMutex = nullptr;
// Set only when a version query succeeds, so a failed query is tried again on the next call.
bool g_win9xKnown = false;
bool g_win9x = false;

// Security attributes that let every user of the machine use the mutex.
struct OpenSecurity {
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};

  bool Init() {
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)) return false;
    // A present but null DACL grants every access to everyone.
    if (!SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE)) return false;
    attributes.nLength = 12;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = TRUE;
    return true;
  }
};

}  // namespace

std::uint32_t Link_OpenGlobalMutex() {
  // Once a handle is held this returns at once. Otherwise a mutex made by another process is
  // opened before a new one is created.
  if (g_globalMutex != nullptr) return DEV_OK;
  HANDLE mutex = OpenMutexA(MUTEX_ALL_ACCESS, FALSE, kGlobalMutexName);
  if (mutex == nullptr) {
    OpenSecurity security;
    if (security.Init()) mutex = CreateMutexA(&security.attributes, FALSE, kGlobalMutexName);
  }
  if (mutex == nullptr) {
    return Link_Fail(__func__, DEV_ERR_COMM, "global mutex neither opened nor created (%u)",
                     static_cast<unsigned>(GetLastError()));
  }
  g_globalMutex = mutex;
  return DEV_OK;
}

HANDLE Link_OpenDeviceMutex(bool initialOwner, const char* path) {
  char name[kMutexNameMax + 1];
  // A null path or a name that would be too long gives null, so the record gets no key mutex.
  if (path == nullptr || !Link_DeviceMutexName(path, Link_IsWin9x(), name)) return nullptr;
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
  if (mutex != nullptr) return mutex;
  OpenSecurity security;
  if (!security.Init()) return nullptr;
  // initialOwner takes effect only when this call creates the mutex, not when an existing one was
  // opened.
  return CreateMutexA(&security.attributes, initialOwner ? TRUE : FALSE, name);
}

bool Link_IsWin9x() {
  if (g_win9xKnown) return g_win9x;
  OSVERSIONINFOEXA extended{};
  extended.dwOSVersionInfoSize = sizeof extended;
  DWORD platform = 0;
  // The extended structure is tried first, with the basic one as a fallback when the system
  // refuses the larger size.
  if (GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&extended))) {
    platform = extended.dwPlatformId;
  } else {
    OSVERSIONINFOA basic{};
    basic.dwOSVersionInfoSize = sizeof basic;
    if (!GetVersionExA(&basic)) return false;
    platform = basic.dwPlatformId;
  }
  g_win9x = platform == VER_PLATFORM_WIN32_WINDOWS;
  g_win9xKnown = true;
  return g_win9x;
}

std::uint32_t Link_LockWaitMs() {
  const char* text = std::getenv(kLockWaitVariable);
  // A leading sign, space or empty text gives the default instead of letting strtoull wrap "-1" to
  // a huge value.
  if (text == nullptr || *text < '0' || *text > '9') return kDefaultLockWaitMs;
  errno = 0;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  // "250" gives 250, while "0", "250ms" or anything above kMaxLockWaitMs gives the default.
  if (errno != 0 || *end != '\0' || value < 1 || value > kMaxLockWaitMs) return kDefaultLockWaitMs;
  return static_cast<std::uint32_t>(value);
}

namespace {

// Waits for one mutex within the bound; a holder that ended without releasing it frees it.
// keyOf names the mutex in the failure line: the global one when null, else that record's.
std::uint32_t Take(HANDLE mutex, std::uint32_t waitMs, const DeviceRecord* keyOf) {
  const DWORD waited = WaitForSingleObject(mutex, waitMs);
  // An abandoned mutex is now owned by this thread, so it counts as taken.
  if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) return DEV_OK;
  char name[kMutexNameMax + 1] = "the key mutex";
  if (keyOf == nullptr) {
    std::memcpy(name, kGlobalMutexName, sizeof kGlobalMutexName);
  } else {
    // If the path is too long, the name stays "the key mutex", because nothing is written before
    // the length check.
    Link_DeviceMutexName(keyOf->path, Link_IsWin9x(), name);
  }
  if (waited == WAIT_TIMEOUT) {
    return Link_Fail("Link_Lock", DEV_ERR_COMM, "%s held by another thread or program for %u ms",
                     name, static_cast<unsigned>(waitMs));
  }
  return Link_Fail("Link_Lock", DEV_ERR_COMM, "waiting for %s failed (%u)", name,
                   static_cast<unsigned>(GetLastError()));
}

void ReleaseGlobal() {
  if (g_globalMutex != nullptr) ReleaseMutex(g_globalMutex);
}

}  // namespace

std::uint32_t Link_Lock(const DeviceRecord* record) {
  // The result is not needed here, since the failure was logged already and the code below skips a
  // null mutex.
  Link_OpenGlobalMutex();
  const std::uint32_t waitMs = Link_LockWaitMs();
  if (g_globalMutex != nullptr) {
    const std::uint32_t global = Take(g_globalMutex, waitMs, nullptr);
    if (global != DEV_OK) return global;
  }
  // A null record takes only the global mutex, which is how Link_Close locks.
  if (record == nullptr) return DEV_OK;
  // Read under the global mutex, under which a close sets it.
  if (record->closed) {
    ReleaseGlobal();
    return DEV_ERR_INVALID_HANDLE;
  }
  // A record without a key mutex is guarded by the global mutex alone.
  if (record->keyMutex != nullptr) {
    const std::uint32_t key = Take(record->keyMutex, waitMs, record);
    if (key != DEV_OK) {
      ReleaseGlobal();
      return key;
    }
  }
  return DEV_OK;
}

void Link_Unlock(const DeviceRecord* record) {
  // The key mutex is released before the global one, the reverse of the order in which they were
  // taken.
  if (record != nullptr && record->keyMutex != nullptr) ReleaseMutex(record->keyMutex);
  if (g_globalMutex != nullptr) ReleaseMutex(g_globalMutex);
}

}  // namespace devlib
