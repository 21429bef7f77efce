// Handles of open HID devices and snapshots of the device interface list over the current
// backend (hidapi unless a test attached another).
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "hidapi_backend.h"
#include "winlayer/hid.h"
#include "winlayer/hid_backend.h"
#include "winlayer/last_error.h"

namespace winlayer::hid {
namespace {

struct OpenDevice {
  std::shared_ptr<Device> device;
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
};

struct InterfaceList {
  std::vector<DeviceInterface> interfaces;
};

// Handle values are small tagged integers, never 0 or INVALID_HANDLE_VALUE, never reused.
constexpr std::uintptr_t kHandleTag = 0x48000000u;

std::mutex g_mutex;
std::shared_ptr<Backend> g_backend;  // guarded by g_mutex
std::map<std::uintptr_t, OpenDevice> g_devices;
std::uintptr_t g_nextHandle = 1;

std::shared_ptr<Backend> CurrentBackend() {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (!g_backend) g_backend = MakeHidapiBackend();
  return g_backend;
}

bool FindDevice(HANDLE handle, OpenDevice* out) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_devices.find(reinterpret_cast<std::uintptr_t>(handle));
  if (it == g_devices.end()) return false;
  *out = it->second;
  return true;
}

}  // namespace

void SetHidBackendForTesting(std::shared_ptr<Backend> backend) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_backend = std::move(backend);
}

}  // namespace winlayer::hid

using winlayer::hid::DeviceInterface;
using winlayer::hid::InterfaceList;
using winlayer::hid::OpenDevice;

HDEVINFO HidGetDeviceInterfaces() {
  auto interfaces = winlayer::hid::CurrentBackend()->Enumerate();
  if (!interfaces) {
    SetLastError(ERROR_GEN_FAILURE);
    return nullptr;
  }
  auto list = std::make_unique<InterfaceList>();
  list->interfaces = std::move(*interfaces);
  SetLastError(ERROR_SUCCESS);
  return list.release();
}

BOOL HidGetDeviceInterfacePath(HDEVINFO list, DWORD index, LPSTR path, DWORD pathSize,
                               DWORD* requiredSize) {
  if (list == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  const auto& interfaces = static_cast<InterfaceList*>(list)->interfaces;
  if (index >= interfaces.size()) {
    SetLastError(ERROR_NO_MORE_ITEMS);
    return FALSE;
  }
  const std::string& found = interfaces[index].path;
  const DWORD needed = static_cast<DWORD>(found.size() + 1);
  if (requiredSize != nullptr) *requiredSize = needed;
  if (path == nullptr || pathSize < needed) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::memcpy(path, found.c_str(), needed);
  return TRUE;
}

BOOL HidDestroyDeviceInterfaces(HDEVINFO list) {
  if (list == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  delete static_cast<InterfaceList*>(list);
  return TRUE;
}

HANDLE HidOpenDevice(LPCSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  auto backend = winlayer::hid::CurrentBackend();
  OpenDevice opened;
  bool known = false;
  const auto present = backend->Enumerate();
  for (const DeviceInterface& at : present.value_or(std::vector<DeviceInterface>{})) {
    if (at.path == path) {
      opened.vendorId = at.vendorId;
      opened.productId = at.productId;
      known = true;
      break;
    }
  }
  if (known) opened.device = backend->Open(path);
  if (!opened.device) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  std::lock_guard<std::mutex> lock(winlayer::hid::g_mutex);
  const std::uintptr_t value = winlayer::hid::kHandleTag + winlayer::hid::g_nextHandle++;
  winlayer::hid::g_devices.emplace(value, std::move(opened));
  return reinterpret_cast<HANDLE>(value);
}

BOOL HidD_GetAttributes(HANDLE device, HIDD_ATTRIBUTES* attributes) {
  OpenDevice found;
  if (attributes == nullptr || attributes->Size != sizeof(HIDD_ATTRIBUTES)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (!winlayer::hid::FindDevice(device, &found)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  attributes->VendorID = found.vendorId;
  attributes->ProductID = found.productId;
  attributes->VersionNumber = 0;
  return TRUE;
}

namespace {

template <typename Call>
BOOL WithDevice(HANDLE device, Call call) {
  OpenDevice found;
  if (!winlayer::hid::FindDevice(device, &found)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (!call(*found.device)) {
    SetLastError(ERROR_DEVICE_NOT_CONNECTED);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL HidD_FlushQueue(HANDLE device) {
  return WithDevice(device, [](winlayer::hid::Device& d) { return d.Flush(); });
}

BOOL HidWriteReport(HANDLE device, const void* report, DWORD length) {
  if (report == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return WithDevice(device, [&](winlayer::hid::Device& d) {
    return d.Write(static_cast<const std::uint8_t*>(report), length);
  });
}

BOOL HidReadReport(HANDLE device, void* report, DWORD length) {
  if (report == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DWORD failure = ERROR_SUCCESS;
  const BOOL read = WithDevice(device, [&](winlayer::hid::Device& d) {
    switch (d.Read(static_cast<std::uint8_t*>(report), length)) {
      case winlayer::hid::ReadResult::kReport:
        return true;
      case winlayer::hid::ReadResult::kWaitFailed:
        failure = ERROR_OPERATION_ABORTED;
        return false;
      case winlayer::hid::ReadResult::kDeviceGone:
        break;
    }
    failure = ERROR_DEVICE_NOT_CONNECTED;
    return false;
  });
  if (!read && failure != ERROR_SUCCESS) SetLastError(failure);
  return read;
}

BOOL HidCloseDevice(HANDLE device) {
  std::shared_ptr<winlayer::hid::Device> closing;
  {
    std::lock_guard<std::mutex> lock(winlayer::hid::g_mutex);
    auto it = winlayer::hid::g_devices.find(reinterpret_cast<std::uintptr_t>(device));
    if (it == winlayer::hid::g_devices.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    closing = std::move(it->second.device);
    winlayer::hid::g_devices.erase(it);
  }
  return TRUE;
}
