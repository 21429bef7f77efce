#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "core/kernel_object.h"
#include "winlayer/last_error.h"
#include "winlayer/sync.h"

namespace winlayer {
namespace {

struct Table {
  std::mutex mutex;
  std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
  // Multiples of 4, as the system's handles are; never reused within a process's life.
  std::uintptr_t next = 4;
};

Table& TheTable() {
  static Table table;
  return table;
}

}  // namespace

DWORD KernelObject::Wait(DWORD) {
  SetLastError(ERROR_INVALID_HANDLE);
  return WAIT_FAILED;
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  Table& table = TheTable();
  std::lock_guard<std::mutex> lock(table.mutex);
  const std::uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle) {
  Table& table = TheTable();
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it != table.objects.end()) return it->second;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

bool RemoveHandle(HANDLE handle) {
  Table& table = TheTable();
  std::shared_ptr<KernelObject> removed;  // destroyed outside the table's lock
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<std::uintptr_t>(handle));
    if (it != table.objects.end()) {
      removed = std::move(it->second);
      table.objects.erase(it);
    }
  }
  if (!removed) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  return true;
}

}  // namespace winlayer

extern "C" BOOL CloseHandle(HANDLE handle) { return winlayer::RemoveHandle(handle) ? TRUE : FALSE; }

extern "C" DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  auto object = winlayer::ReferenceHandle(handle);
  if (!object) return WAIT_FAILED;
  return object->Wait(milliseconds);
}
