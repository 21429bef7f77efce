#include "devlib/link/locks.h"

#include <cstring>

#include "devlib/link/failure_log.h"
#include "devlib/link/status.h"
#include "winlayer/last_error.h"
#include "winlayer/sync.h"
#include "winlayer/sysinfo.h"

namespace devlib {

namespace {

HANDLE g_globalMutex = nullptr;
bool g_win9xKnown = false;
bool g_win9x = false;

// Security attributes that let every user of the machine use the mutex.
struct OpenSecurity {
  SECURITY_DESCRIPTOR descriptor{};
  SECURITY_ATTRIBUTES attributes{};

  bool Init() {
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)) return false;
    if (!SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE)) return false;
    attributes.nLength = 12;
    attributes.lpSecurityDescriptor = &descriptor;
    attributes.bInheritHandle = TRUE;
    return true;
  }
};

}  // namespace

std::uint32_t Link_OpenGlobalMutex() {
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
  if (path == nullptr || !Link_DeviceMutexName(path, Link_IsWin9x(), name)) return nullptr;
  HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
  if (mutex != nullptr) return mutex;
  OpenSecurity security;
  if (!security.Init()) return nullptr;
  return CreateMutexA(&security.attributes, initialOwner ? TRUE : FALSE, name);
}

bool Link_IsWin9x() {
  if (g_win9xKnown) return g_win9x;
  OSVERSIONINFOEXA extended{};
  extended.dwOSVersionInfoSize = sizeof extended;
  DWORD platform = 0;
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

void Link_Lock(const DeviceRecord* record) {
  Link_OpenGlobalMutex();
  if (g_globalMutex != nullptr) WaitForSingleObject(g_globalMutex, INFINITE);
  if (record != nullptr && record->keyMutex != nullptr) {
    WaitForSingleObject(record->keyMutex, INFINITE);
  }
}

void Link_Unlock(const DeviceRecord* record) {
  if (record != nullptr && record->keyMutex != nullptr) ReleaseMutex(record->keyMutex);
  if (g_globalMutex != nullptr) ReleaseMutex(g_globalMutex);
}

}  // namespace devlib
