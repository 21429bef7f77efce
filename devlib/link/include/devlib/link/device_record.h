// The record of one key, the process-wide device list and the table of open records, whose
// opaque 32-bit device handles callers use to name an open key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "devlib/link/device_info.h"
#include "winlayer/windef.h"

namespace devlib {

constexpr std::size_t kDevicePathSize = 260;  // path or reader name with its NUL
constexpr std::size_t kKeysPerScan = 32;

// Handles stay 32-bit values for callers; inside the process the OS handles keep their native
// width (a PC/SC card handle is a long, a HID handle a HANDLE). The record crosses no boundary.
struct DeviceRecord {
  std::uint16_t transport;     // kTransportHid, kTransportCard, anything else unknown
  HANDLE hidHandle;            // open HID device, or null
  std::intptr_t cardHandle;    // PC/SC card handle, or 0
  HANDLE keyMutex;             // per-key named mutex of an open record, or null
  char path[kDevicePathSize];  // HID interface path or reader name, NUL-terminated
  DeviceInfo info;             // from the last handshake
  // Set once its link is ended, under the global mutex: a thread that still holds the record
  // (RecordRef) finds it closed there and touches none of its OS handles.
  bool closed;
};

// The keys found by the last enumeration: smart-card keys first, then HID keys. Entries hold
// no open OS handles. Changed only under the global mutex.
struct DeviceList {
  DeviceRecord entries[kDeviceListSize];
  std::uint32_t count;
};
DeviceList& Link_DeviceList();

// A record kept alive for as long as a caller works with it, even when another thread closes
// it meanwhile (the link layer then refuses it under the global mutex). Converts to the plain
// pointer the command builders take; null when the handle named nothing.
class RecordRef {
 public:
  RecordRef() = default;
  explicit RecordRef(std::shared_ptr<DeviceRecord> record) : record_(std::move(record)) {}
  operator DeviceRecord*() const { return record_.get(); }  // NOLINT: used as the pointer
  DeviceRecord* operator->() const { return record_.get(); }

 private:
  std::shared_ptr<DeviceRecord> record_;
};

// Table of open records. A handle is never 0 and never 0xF0000000 or above; once its record is
// closed the value names nothing (values are not reused while the process issues fewer than
// about four billion handles).

// Registers a copy of entry as a new record (owned by the table) and returns it, with the
// value its handle will have in *handle; nullptr when the record cannot be allocated. The
// handle names nothing until Link_IssueRecord: an open issues it only once it succeeded.
DeviceRecord* Link_ReserveRecord(const DeviceRecord& entry, std::uint32_t* handle);
// Makes a reserved record's handle name it. False when the record is not in the table.
bool Link_IssueRecord(const DeviceRecord* record);
// Link_ReserveRecord and Link_IssueRecord at once, for a record that is open already.
DeviceRecord* Link_NewRecord(const DeviceRecord& entry, std::uint32_t* handle);
// The open record a handle names, held for the caller, and counted as its link's latest use;
// null for a retired, reserved or never-issued value. Every entry point takes its record so.
RecordRef Link_UseRecord(std::uint32_t handle);
// The same record without the hold and without counting a use: for callers that no other
// thread can close the record under, and for looking only.
DeviceRecord* Link_FindRecord(std::uint32_t handle);
// The issued record of a transport whose link was used least recently (by Link_UseRecord or
// its open), held; null when there is none.
RecordRef Link_LeastRecentlyUsed(std::uint16_t transport);
// Drops the table's hold on a record, issued or reserved, and retires its handle (no OS handle
// is touched); the memory goes with the last RecordRef. False when the record is not in the
// table.
bool Link_FreeRecord(const DeviceRecord* record);

}  // namespace devlib
