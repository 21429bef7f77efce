/*
 * Keeps one fixed table of channel keys for each transport, keyed by the OS handle of the link. A
 * zero handle marks an empty row, so zero can never be added, found or removed. Link_FindSession
 * chooses the table by transport kind and uses the record's handle for that transport.
 */
#include "devlib/link/session_table.h"

#include <cstring>

namespace devlib {

namespace {

struct SessionTable {
  SessionEntry rows[kSessionRows];
};

SessionTable g_cardSessions{};
SessionTable g_hidSessions{};

// Fills the first empty row and returns false when the table is full. A handle already present is
// not checked, so adding it again takes a second row, and Find keeps returning the first row.
bool Add(SessionTable& table, std::intptr_t osHandle, const std::uint8_t channelKey[8]) {
  if (osHandle == 0) return false;
  for (SessionEntry& row : table.rows) {
    if (row.osHandle == 0) {
      row.osHandle = osHandle;
      std::memcpy(row.channelKey, channelKey, sizeof row.channelKey);
      return true;
    }
  }
  return false;
}

bool Find(const SessionTable& table, std::intptr_t osHandle, std::uint8_t channelKey[8]) {
  if (osHandle == 0) return false;
  for (const SessionEntry& row : table.rows) {
    if (row.osHandle == osHandle) {
      std::memcpy(channelKey, row.channelKey, sizeof row.channelKey);
      return true;
    }
  }
  return false;
}

// Resets only the first row of the handle, so a duplicate row stays and is found afterwards.
void Remove(SessionTable& table, std::intptr_t osHandle) {
  if (osHandle == 0) return;
  for (SessionEntry& row : table.rows) {
    if (row.osHandle == osHandle) {
      row = SessionEntry{};
      return;
    }
  }
}

}  // namespace

bool Link_AddCcidSession(std::intptr_t h, const std::uint8_t k[8]) {
  return Add(g_cardSessions, h, k);
}
bool Link_AddHidSession(std::intptr_t h, const std::uint8_t k[8]) {
  return Add(g_hidSessions, h, k);
}
bool Link_FindCcidSession(std::intptr_t h, std::uint8_t k[8]) { return Find(g_cardSessions, h, k); }
bool Link_FindHidSession(std::intptr_t h, std::uint8_t k[8]) { return Find(g_hidSessions, h, k); }
void Link_RemoveCcidSession(std::intptr_t h) { Remove(g_cardSessions, h); }
void Link_RemoveHidSession(std::intptr_t h) { Remove(g_hidSessions, h); }

bool Link_FindSession(std::uint16_t kind, const DeviceRecord& record, std::uint8_t channelKey[8]) {
  switch (kind) {
    case kTransportCard:
      return Link_FindCcidSession(record.cardHandle, channelKey);
    case kTransportHid:
      // The HID handle is a pointer turned into the integer key, the same cast Link_Close uses to
      // remove it.
      return Link_FindHidSession(reinterpret_cast<std::intptr_t>(record.hidHandle), channelKey);
    default:
      // An unknown kind has no key, so a sealed exchange over it fails.
      return false;
  }
}

}  // namespace devlib
