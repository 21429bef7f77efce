/*
 * Ends a device link under the global mutex. It drops the link's channel-key session, releases the
 * transport's OS handle, closes the key mutex and frees the record. The closed flag, set under the
 * same mutex, makes a later close return DEV_ERR_INVALID_HANDLE instead of releasing the handles
 * twice.
 */
#include "card_io.h"
#include "devlib/link/failure_log.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "winlayer/hid.h"
#include "winlayer/sync.h"

namespace devlib {

std::uint32_t Link_Close(DeviceRecord* record) {
  // A null record counts as already closed.
  if (record == nullptr) return DEV_OK;
  const std::uint32_t locked = Link_Lock(nullptr);
  if (locked != DEV_OK) return Link_Fail(__func__, locked, "link left open");
  // Another thread ended it first: its OS handles are gone already.
  if (record->closed) {
    Link_Unlock(nullptr);
    return DEV_ERR_INVALID_HANDLE;
  }
  switch (record->transport) {
    case kTransportCard:
      Link_RemoveCcidSession(record->cardHandle);
      card_io::Disconnect(record->cardHandle);
      break;
    case kTransportHid:
      Link_RemoveHidSession(reinterpret_cast<std::intptr_t>(record->hidHandle));
      if (record->hidHandle != nullptr) HidCloseDevice(record->hidHandle);
      break;
    // An unknown transport leaves the record and its handles as they are, and the lock is released
    // before the failure is logged.
    default:
      Link_Unlock(nullptr);
      return Link_Fail(__func__, DEV_ERR_INVALID_HANDLE, "record with transport %u stays open",
                       static_cast<unsigned>(record->transport));
  }
  if (record->keyMutex != nullptr) CloseHandle(record->keyMutex);
  record->keyMutex = nullptr;
  record->closed = true;
  Link_FreeRecord(record);
  Link_Unlock(nullptr);
  return DEV_OK;
}

}  // namespace devlib
