#include "devlib/link/discovery.h"

#include <cstring>
#include <string>
#include <vector>

#include "card_io.h"
#include "devlib/link/handshake.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "winlayer/hid.h"
#include "winlayer/last_error.h"
#include "winlayer/sync.h"

namespace devlib {

namespace {

constexpr DWORD kInterfacePathMax = 4096;

// Appends a scanned key to the list (no OS handles kept) and hands its info to the caller.
void ListKey(const DeviceRecord& scratch, std::uint16_t transport, DeviceInfo** infos) {
  DeviceList& list = Link_DeviceList();
  DeviceRecord& entry = list.entries[list.count++];
  entry = scratch;
  entry.transport = transport;
  entry.hidHandle = nullptr;
  entry.cardHandle = 0;
  entry.keyMutex = nullptr;
  if (*infos != nullptr) {
    **infos = entry.info;
    ++*infos;
  }
}

void CopyPath(DeviceRecord& record, const char* path) {
  std::strncpy(record.path, path, kDevicePathSize - 1);
  record.path[kDevicePathSize - 1] = '\0';
}

}  // namespace

bool Link_PathFits(const char* path) {
  char name[kMutexNameMax + 1];
  return std::strlen(path) < kDevicePathSize && Link_DeviceMutexName(path, Link_IsWin9x(), name);
}

std::uint32_t Link_EnumCcid(DeviceInfo* infos, std::uint32_t* count) {
  *count = 0;
  if (!card_io::EnsureContext()) return DEV_ERR_COMM;
  DeviceList& list = Link_DeviceList();
  std::vector<std::string> readers;
  card_io::ListReaders(&readers);
  for (const std::string& reader : readers) {
    if (list.count >= kKeysPerScan) break;
    if (reader.compare(0, sizeof kReaderPrefix - 1, kReaderPrefix) != 0) continue;
    if (!Link_PathFits(reader.c_str())) continue;
    std::intptr_t card = 0;
    if (!card_io::Connect(reader.c_str(), &card)) continue;
    DeviceRecord scratch{};
    scratch.transport = kTransportCard;
    scratch.cardHandle = card;
    CopyPath(scratch, reader.c_str());
    scratch.keyMutex = Link_OpenDeviceMutex(false, scratch.path);
    std::uint8_t channelKey[8];
    if (Link_HandshakeCcid(&scratch, channelKey) == DEV_OK) {
      ListKey(scratch, kTransportCard, &infos);
    }
    card_io::Disconnect(card);
    if (scratch.keyMutex != nullptr) CloseHandle(scratch.keyMutex);
  }
  *count = list.count;
  return list.count > 0 ? DEV_OK : DEV_ERR_NO_DEVICE;
}

std::uint32_t Link_EnumHid(DeviceInfo* infos, std::uint32_t* count) {
  HDEVINFO interfaces = HidGetDeviceInterfaces();
  if (interfaces == nullptr) return DEV_ERR_INVALID_HANDLE;
  DeviceList& list = Link_DeviceList();
  std::vector<char> path(kInterfacePathMax);
  for (DWORD index = 0; index < kHidInterfacesScanned && list.count < kDeviceListSize; ++index) {
    DWORD required = 0;
    std::fill(path.begin(), path.end(), '\0');
    if (!HidGetDeviceInterfacePath(interfaces, index, path.data(), kInterfacePathMax, &required)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS || required > kInterfacePathMax) break;
      continue;
    }
    if (!Link_PathFits(path.data())) continue;
    HANDLE device = HidOpenDevice(path.data());
    if (device == INVALID_HANDLE_VALUE || device == nullptr) continue;
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (!HidD_GetAttributes(device, &attributes) || attributes.VendorID != kKeyVendorId ||
        attributes.ProductID != kKeyProductId) {
      HidCloseDevice(device);
      continue;
    }
    DeviceRecord scratch{};
    scratch.transport = kTransportHid;
    scratch.hidHandle = device;
    CopyPath(scratch, path.data());
    scratch.keyMutex = Link_OpenDeviceMutex(false, scratch.path);
    std::uint8_t channelKey[8];
    if (Link_HandshakeHid(&scratch, channelKey) == DEV_OK) {
      ListKey(scratch, kTransportHid, &infos);
    }
    HidCloseDevice(device);
    if (scratch.keyMutex != nullptr) CloseHandle(scratch.keyMutex);
  }
  *count = list.count;
  HidDestroyDeviceInterfaces(interfaces);
  return DEV_OK;
}

std::uint32_t Link_Enum(DeviceInfo* infos, std::uint32_t* count) {
  DeviceList& list = Link_DeviceList();
  list = DeviceList{};
  Link_OpenGlobalMutex();
  Link_Lock(nullptr);
  Link_BuildHostKey();
  std::uint32_t cardKeys = 0;
  Link_EnumCcid(infos, &cardKeys);
  if (infos != nullptr) infos += cardKeys;
  std::uint32_t total = 0;
  Link_EnumHid(infos, &total);
  Link_Unlock(nullptr);
  *count = total;
  return total > 0 ? DEV_OK : DEV_ERR_NO_DEVICE;
}

std::uint32_t Link_OpenCcid(DeviceRecord* record) {
  if (!card_io::EnsureContext()) return DEV_ERR_COMM;
  std::intptr_t card = 0;
  if (!card_io::Connect(record->path, &card)) return DEV_ERR_COMM;
  record->keyMutex = Link_OpenDeviceMutex(false, record->path);
  record->cardHandle = card;
  std::uint8_t channelKey[8];
  const std::uint32_t status = Link_HandshakeCcid(record, channelKey);
  if (status != DEV_OK) return status;
  if (!Link_AddCcidSession(card, channelKey)) return DEV_ERR_NO_DEVICE;
  return DEV_OK;
}

std::uint32_t Link_OpenHid(DeviceRecord* record) {
  HANDLE device = HidOpenDevice(record->path);
  if (device == INVALID_HANDLE_VALUE || device == nullptr) return DEV_ERR_COMM;
  record->keyMutex = Link_OpenDeviceMutex(false, record->path);
  record->hidHandle = device;
  std::uint8_t channelKey[8] = {};
  const std::uint32_t status = Link_HandshakeHid(record, channelKey);
  if (status != DEV_OK) return status;
  if (!Link_AddHidSession(reinterpret_cast<std::intptr_t>(device), channelKey)) {
    return DEV_ERR_NO_DEVICE;
  }
  return DEV_OK;
}

std::uint32_t Link_Open(std::uint32_t* handle, std::int32_t index) {
  const DeviceList& list = Link_DeviceList();
  if (index < 0 || static_cast<std::uint32_t>(index) >= list.count) return DEV_ERR_INVALID_PARAM;
  std::uint32_t issued = 0;
  DeviceRecord* record = Link_NewRecord(list.entries[index], &issued);
  if (record == nullptr) return DEV_ERR_BUFFER;
  Link_Lock(nullptr);
  std::uint32_t status = DEV_ERR_UNKNOWN;
  switch (record->transport) {
    case kTransportCard:
      status = Link_OpenCcid(record);
      break;
    case kTransportHid:
      status = Link_OpenHid(record);
      break;
    default:
      break;
  }
  if (status != DEV_OK) {
    // A failed open issues no handle; its connection and mutex are closed with the record.
    if (Link_Close(record) != DEV_OK) Link_FreeRecord(record);
  }
  Link_Unlock(nullptr);
  if (status == DEV_OK) *handle = issued;
  return status;
}

}  // namespace devlib
