#include "devlib/link/device_record.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

namespace devlib {

namespace {

constexpr std::uint32_t kFirstHandle = 1;
constexpr std::uint32_t kHandleLimit = 0xF0000000u;  // status codes start here

DeviceList g_list{};

// A reserved record keeps its handle value but names nothing until it is issued, so that no
// caller guessing the next value reaches a record whose open has not finished.
struct OpenRecord {
  std::shared_ptr<DeviceRecord> record;
  bool issued = false;
  std::uint64_t lastUse = 0;  // from OpenRecords::uses; larger is more recent
};

struct OpenRecords {
  std::mutex mutex;
  std::map<std::uint32_t, OpenRecord> byHandle;
  std::uint32_t next = kFirstHandle;
  std::uint64_t uses = 0;
};

OpenRecords& Records() {
  static OpenRecords records;
  return records;
}

}  // namespace

DeviceList& Link_DeviceList() { return g_list; }

DeviceRecord* Link_ReserveRecord(const DeviceRecord& entry, std::uint32_t* handle) {
  std::shared_ptr<DeviceRecord> record;
  try {
    record = std::make_shared<DeviceRecord>(entry);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  record->closed = false;
  OpenRecords& records = Records();
  std::lock_guard<std::mutex> lock(records.mutex);
  std::uint32_t value = records.next;
  while (records.byHandle.count(value) != 0 || value == 0 || value >= kHandleLimit) {
    value = (value == 0 || value >= kHandleLimit - 1) ? kFirstHandle : value + 1;
  }
  records.next = value + 1 >= kHandleLimit ? kFirstHandle : value + 1;
  DeviceRecord* raw = record.get();
  try {
    records.byHandle.emplace(value, OpenRecord{std::move(record), false, 0});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  *handle = value;
  return raw;
}

bool Link_IssueRecord(const DeviceRecord* record) {
  OpenRecords& records = Records();
  std::lock_guard<std::mutex> lock(records.mutex);
  for (auto& entry : records.byHandle) {
    if (entry.second.record.get() == record) {
      entry.second.issued = true;
      entry.second.lastUse = ++records.uses;
      return true;
    }
  }
  return false;
}

DeviceRecord* Link_NewRecord(const DeviceRecord& entry, std::uint32_t* handle) {
  DeviceRecord* record = Link_ReserveRecord(entry, handle);
  if (record != nullptr) Link_IssueRecord(record);
  return record;
}

RecordRef Link_UseRecord(std::uint32_t handle) {
  OpenRecords& records = Records();
  std::lock_guard<std::mutex> lock(records.mutex);
  auto it = records.byHandle.find(handle);
  if (it == records.byHandle.end() || !it->second.issued) return RecordRef();
  it->second.lastUse = ++records.uses;
  return RecordRef(it->second.record);
}

DeviceRecord* Link_FindRecord(std::uint32_t handle) {
  OpenRecords& records = Records();
  std::lock_guard<std::mutex> lock(records.mutex);
  auto it = records.byHandle.find(handle);
  if (it == records.byHandle.end() || !it->second.issued) return nullptr;
  return it->second.record.get();
}

RecordRef Link_LeastRecentlyUsed(std::uint16_t transport) {
  OpenRecords& records = Records();
  std::lock_guard<std::mutex> lock(records.mutex);
  const OpenRecord* oldest = nullptr;
  for (const auto& entry : records.byHandle) {
    const OpenRecord& open = entry.second;
    if (!open.issued || open.record->transport != transport) continue;
    if (oldest == nullptr || open.lastUse < oldest->lastUse) oldest = &open;
  }
  return oldest != nullptr ? RecordRef(oldest->record) : RecordRef();
}

bool Link_FreeRecord(const DeviceRecord* record) {
  OpenRecords& records = Records();
  std::lock_guard<std::mutex> lock(records.mutex);
  for (auto it = records.byHandle.begin(); it != records.byHandle.end(); ++it) {
    if (it->second.record.get() == record) {
      records.byHandle.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace devlib
