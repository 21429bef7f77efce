#include "devlib/link/discovery.h"

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "card_io.h"
#include "devlib/crypto/secret.h"
#include "devlib/link/byte_helpers.h"
#include "devlib/link/channel_cipher.h"
#include "devlib/link/failure_log.h"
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

using ChannelKey = std::array<std::uint8_t, kChannelKeySize>;
using Handshake = std::uint32_t (*)(DeviceRecord*, std::uint8_t*);

// A scan only learns whether the key answers: the channel key it agreed is not kept.
std::uint32_t HandshakeOnly(Handshake handshake, DeviceRecord* scratch) {
  Secret<ChannelKey> channelKey;
  return handshake(scratch, channelKey->data());
}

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

void CopyPath(DeviceRecord& record, const char* path);

// Has a scanned key (transport and handle set in scratch) answer the handshake and lists it
// when it does; then closes the key and the mutex the handshake used. label names the key in
// the line of the scan (function) that skips it.
void ProbeAndList(DeviceRecord& scratch, const char* path, Handshake handshake,
                  void (*closeKey)(const DeviceRecord&), DeviceInfo** infos, const char* function,
                  const char* label) {
  CopyPath(scratch, path);
  scratch.keyMutex = Link_OpenDeviceMutex(false, scratch.path);
  const std::uint32_t status = HandshakeOnly(handshake, &scratch);
  if (status == DEV_OK) {
    ListKey(scratch, scratch.transport, infos);
  } else {
    Link_Note(function, "%s: handshake 0x%08X, skipped", label, status);
  }
  closeKey(scratch);
  if (scratch.keyMutex != nullptr) CloseHandle(scratch.keyMutex);
}

// A scan's exit without a key: its reason goes to the caller's shortfall, else on the log.
std::uint32_t ScanEnded(const char* function, ScanShortfall* shortfall, std::uint32_t code,
                        const char* format, ...) __attribute__((format(printf, 4, 5)));
std::uint32_t ScanEnded(const char* function, ScanShortfall* shortfall, std::uint32_t code,
                        const char* format, ...) {
  char reason[sizeof ScanShortfall::text];
  va_list args;
  va_start(args, format);
  std::vsnprintf(reason, sizeof reason, format, args);
  va_end(args);
  if (shortfall == nullptr) return Link_Fail(function, code, "%s", reason);
  std::memcpy(shortfall->text, reason, sizeof reason);
  return code;
}

void CopyPath(DeviceRecord& record, const char* path) {
  const std::size_t length = strnlen(path, kDevicePathSize - 1);
  std::memcpy(record.path, path, length);
  std::memset(record.path + length, 0, kDevicePathSize - length);
}

}  // namespace

bool Link_CloseLeastRecentlyUsed(std::uint16_t transport) {
  const RecordRef oldest = Link_LeastRecentlyUsed(transport);
  if (oldest == nullptr) return false;
  Link_Note(__func__, "%s session table full: the least recently used link is closed",
            transport == kTransportCard ? "smart-card" : "HID");
  return Link_Close(oldest) == DEV_OK;
}

bool Link_PathFits(const char* path) {
  char name[kMutexNameMax + 1];
  return std::strlen(path) < kDevicePathSize && Link_DeviceMutexName(path, Link_IsWin9x(), name);
}

std::uint32_t Link_EnumCcid(DeviceInfo* infos, std::uint32_t* count, ScanShortfall* shortfall) {
  *count = 0;
  const card_io::CardStatus context = card_io::EnsureContext();
  if (context != card_io::kCardSuccess) {
    return ScanEnded(__func__, shortfall, DEV_ERR_COMM, "SCardEstablishContext 0x%lX", context);
  }
  DeviceList& list = Link_DeviceList();
  std::vector<std::string> readers;
  const card_io::CardStatus listed = card_io::ListReaders(&readers);
  for (const std::string& reader : readers) {
    if (list.count >= kKeysPerScan) break;
    if (reader.compare(0, sizeof kReaderPrefix - 1, kReaderPrefix) != 0) continue;
    if (!Link_PathFits(reader.c_str())) {
      Link_Note(__func__, "reader name of %zu bytes does not fit, skipped", reader.size());
      continue;
    }
    std::intptr_t card = 0;
    const card_io::CardStatus connected = card_io::Connect(reader.c_str(), &card);
    if (connected != card_io::kCardSuccess) {
      Link_Note(__func__, "\"%s\": SCardConnect 0x%lX, skipped", reader.c_str(), connected);
      continue;
    }
    DeviceRecord scratch{};
    scratch.transport = kTransportCard;
    scratch.cardHandle = card;
    char label[kDevicePathSize + 2];
    std::snprintf(label, sizeof label, "\"%s\"", reader.c_str());
    ProbeAndList(
        scratch, reader.c_str(), Link_HandshakeCcid,
        [](const DeviceRecord& key) { card_io::Disconnect(key.cardHandle); }, &infos, __func__,
        label);
  }
  *count = list.count;
  if (list.count > 0) return DEV_OK;
  if (listed != card_io::kCardSuccess) {
    return ScanEnded(__func__, shortfall, DEV_ERR_NO_DEVICE, "SCardListReaders 0x%lX", listed);
  }
  return ScanEnded(__func__, shortfall, DEV_ERR_NO_DEVICE, "no key behind a reader");
}

std::uint32_t Link_EnumHid(DeviceInfo* infos, std::uint32_t* count, ScanShortfall* shortfall) {
  HDEVINFO interfaces = HidGetDeviceInterfaces();
  if (interfaces == nullptr) {
    return ScanEnded(__func__, shortfall, DEV_ERR_INVALID_HANDLE,
                     "HID interface list not available (%u)",
                     static_cast<unsigned>(GetLastError()));
  }
  DeviceList& list = Link_DeviceList();
  std::array<char, kInterfacePathMax> path;
  for (DWORD index = 0; index < kHidInterfacesScanned && list.count < kDeviceListSize; ++index) {
    DWORD required = 0;
    std::fill(path.begin(), path.end(), '\0');
    if (!HidGetDeviceInterfacePath(interfaces, index, path.data(), kInterfacePathMax, &required)) {
      if (GetLastError() == ERROR_NO_MORE_ITEMS || required > kInterfacePathMax) break;
      continue;
    }
    if (!Link_PathFits(path.data())) {
      Link_Note(__func__, "interface %u: path does not fit, skipped", static_cast<unsigned>(index));
      continue;
    }
    HANDLE device = HidOpenDevice(path.data());
    if (device == INVALID_HANDLE_VALUE || device == nullptr) {
      Link_Note(__func__, "interface %u: open failed (%u), skipped", static_cast<unsigned>(index),
                static_cast<unsigned>(GetLastError()));
      continue;
    }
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
    char label[32];
    std::snprintf(label, sizeof label, "interface %u", static_cast<unsigned>(index));
    ProbeAndList(
        scratch, path.data(), Link_HandshakeHid,
        [](const DeviceRecord& key) { HidCloseDevice(key.hidHandle); }, &infos, __func__, label);
  }
  *count = list.count;
  HidDestroyDeviceInterfaces(interfaces);
  return DEV_OK;
}

std::uint32_t Link_Enum(DeviceInfo* infos, std::uint32_t* count) {
  DeviceList& list = Link_DeviceList();
  list = DeviceList{};
  Link_OpenGlobalMutex();
  *count = 0;
  const std::uint32_t locked = Link_Lock(nullptr);
  if (locked != DEV_OK) return Link_Fail(__func__, locked, "no scan");
  const std::uint32_t keyStatus = Link_BuildHostKey();
  if (keyStatus != DEV_OK) {
    // A key the user named and that cannot be used is not replaced by the built-in one.
    Link_Unlock(nullptr);
    return keyStatus;
  }
  std::uint32_t cardKeys = 0;
  ScanShortfall cards{};
  Link_EnumCcid(infos, &cardKeys, &cards);
  if (infos != nullptr) infos += cardKeys;
  std::uint32_t total = 0;
  ScanShortfall hid{};
  Link_EnumHid(infos, &total, &hid);
  Link_Unlock(nullptr);
  *count = total;
  if (total == 0) {
    return Link_Fail(__func__, DEV_ERR_NO_DEVICE, "no key found (smart cards: %s; HID: %s)",
                     cards.text, hid.text[0] != '\0' ? hid.text : "no key among the interfaces");
  }
  return DEV_OK;
}

std::uint32_t Link_OpenCcid(DeviceRecord* record) {
  const card_io::CardStatus context = card_io::EnsureContext();
  if (context != card_io::kCardSuccess) {
    return Link_Fail(__func__, DEV_ERR_COMM, "SCardEstablishContext 0x%lX", context);
  }
  std::intptr_t card = 0;
  const card_io::CardStatus connected = card_io::Connect(record->path, &card);
  if (connected != card_io::kCardSuccess) {
    return Link_Fail(__func__, DEV_ERR_COMM, "\"%s\": SCardConnect 0x%lX", record->path, connected);
  }
  record->keyMutex = Link_OpenDeviceMutex(false, record->path);
  record->cardHandle = card;
  Secret<ChannelKey> channelKey;
  const std::uint32_t status = Link_HandshakeCcid(record, channelKey->data());
  if (status != DEV_OK) return Link_Fail(__func__, status, "\"%s\": handshake", record->path);
  const bool added = Link_AddCcidSession(card, channelKey->data()) ||
                     (Link_CloseLeastRecentlyUsed(kTransportCard) &&
                      Link_AddCcidSession(card, channelKey->data()));
  if (!added) return Link_Fail(__func__, DEV_ERR_NO_DEVICE, "smart-card session table full");
  return DEV_OK;
}

std::uint32_t Link_OpenHid(DeviceRecord* record) {
  HANDLE device = HidOpenDevice(record->path);
  if (device == INVALID_HANDLE_VALUE || device == nullptr) {
    return Link_Fail(__func__, DEV_ERR_COMM, "open failed (%u)",
                     static_cast<unsigned>(GetLastError()));
  }
  record->keyMutex = Link_OpenDeviceMutex(false, record->path);
  record->hidHandle = device;
  Secret<ChannelKey> channelKey;
  const std::uint32_t status = Link_HandshakeHid(record, channelKey->data());
  if (status != DEV_OK) return Link_Fail(__func__, status, "handshake");
  const auto row = reinterpret_cast<std::intptr_t>(device);
  const bool added =
      Link_AddHidSession(row, channelKey->data()) ||
      (Link_CloseLeastRecentlyUsed(kTransportHid) && Link_AddHidSession(row, channelKey->data()));
  if (!added) return Link_Fail(__func__, DEV_ERR_NO_DEVICE, "HID session table full");
  return DEV_OK;
}

std::uint32_t Link_Open(std::uint32_t* handle, std::int32_t index) {
  const DeviceList& list = Link_DeviceList();
  if (index < 0 || static_cast<std::uint32_t>(index) >= list.count) {
    return Link_Fail(__func__, DEV_ERR_INVALID_PARAM, "index %d, %u keys listed", index,
                     static_cast<unsigned>(list.count));
  }
  std::uint32_t issued = 0;
  // Reserved, not yet issued: until the handshake is done the value names nothing.
  DeviceRecord* record = Link_ReserveRecord(list.entries[index], &issued);
  if (record == nullptr) return Link_Fail(__func__, DEV_ERR_BUFFER, "record not allocated");
  const std::uint32_t locked = Link_Lock(nullptr);
  if (locked != DEV_OK) {
    Link_FreeRecord(record);
    return Link_Fail(__func__, locked, "index %d not opened", index);
  }
  std::uint32_t status = DEV_ERR_UNKNOWN;
  switch (record->transport) {
    case kTransportCard:
      status = Link_OpenCcid(record);
      break;
    case kTransportHid:
      status = Link_OpenHid(record);
      break;
    default:
      Link_Note(__func__, "list entry %d has transport %u", index,
                static_cast<unsigned>(record->transport));
      break;
  }
  if (status != DEV_OK) {
    // A failed open issues no handle; its connection and mutex are closed with the record.
    if (Link_Close(record) != DEV_OK) Link_FreeRecord(record);
  } else {
    Link_IssueRecord(record);
  }
  Link_Unlock(nullptr);
  if (status != DEV_OK) return Link_Fail(__func__, status, "index %d not opened", index);
  *handle = issued;
  return DEV_OK;
}

}  // namespace devlib
