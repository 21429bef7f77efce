// The process's handle table: every HANDLE that CloseHandle and WaitForSingleObject accept
// names one KernelObject. Modules of the layer (mutexes, events, files) insert their objects
// here, so that one CloseHandle and one WaitForSingleObject serve them all.
#pragma once

#include <memory>

#include "winlayer/windef.h"

namespace winlayer {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
  // WaitForSingleObject on this object: WAIT_OBJECT_0, WAIT_ABANDONED, WAIT_TIMEOUT, or
  // WAIT_FAILED with the last error set. Objects that cannot be waited on keep the default,
  // which fails with ERROR_INVALID_HANDLE.
  virtual DWORD Wait(DWORD milliseconds);
};

// A new handle for object; never nullptr nor INVALID_HANDLE_VALUE. The table holds one
// reference until the handle is closed.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
// The object a handle names, or nullptr (last error ERROR_INVALID_HANDLE). The reference
// keeps the object alive while the caller uses it, even if the handle is closed meanwhile.
std::shared_ptr<KernelObject> ReferenceHandle(HANDLE handle);
// Typed look-up: nullptr when the handle names no object of class T.
template <typename T>
std::shared_ptr<T> ReferenceHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(ReferenceHandle(handle));
}
// Removes the handle; false (last error ERROR_INVALID_HANDLE) when it names nothing.
bool RemoveHandle(HANDLE handle);

}  // namespace winlayer
