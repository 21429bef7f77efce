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

struct OpenRecords {
  std::mutex mutex;
  std::map<std::uint32_t, std::unique_ptr<DeviceRecord>> byHandle;
  std::uint32_t next = kFirstHandle;
};

OpenRecords& Records() {
  static OpenRecords records;
  return records;
}

}  // namespace

DeviceList& Link_DeviceList() { return g_list; }

DeviceRecord* Link_NewRecord(const DeviceRecord& entry, std::uint32_t* handle) {
  std::unique_ptr<DeviceRecord> record(new (std::nothrow) DeviceRecord(entry));
  if (!record) return nullptr;
  OpenRecords& records = Records();
  std::lock_guard<std::mutex> lock(records.mutex);
  std::uint32_t value = records.next;
  while (records.byHandle.count(value) != 0 || value == 0 || value >= kHandleLimit) {
    value = (value == 0 || value >= kHandleLimit - 1) ? kFirstHandle : value + 1;
  }
  records.next = value + 1 >= kHandleLimit ? kFirstHandle : value + 1;
  DeviceRecord* raw = record.get();
  records.byHandle.emplace(value, std::move(record));
  *handle = value;
  return raw;
}

DeviceRecord* Link_FindRecord(std::uint32_t handle) {
  OpenRecords& records = Records();
  std::lock_guard<std::mutex> lock(records.mutex);
  auto it = records.byHandle.find(handle);
  return it == records.byHandle.end() ? nullptr : it->second.get();
}

bool Link_FreeRecord(const DeviceRecord* record) {
  OpenRecords& records = Records();
  std::lock_guard<std::mutex> lock(records.mutex);
  for (auto it = records.byHandle.begin(); it != records.byHandle.end(); ++it) {
    if (it->second.get() == record) {
      records.byHandle.erase(it);
      return true;
    }
  }
  return false;
}

}  // namespace devlib
