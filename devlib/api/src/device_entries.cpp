// Entries for discovery, open and close, and the key's own state.
#include "devlib/cmd/device_commands.h"
#include "devlib/device_api.h"
#include "devlib/link/discovery.h"
#include "devlib/link/locks.h"
#include "entry_checks.h"

namespace devlib {

// Only the count pointer is required here; infos is handed to Link_Enum as it is.
std::uint32_t Dev_Enum(DeviceInfo* infos, std::uint32_t* count) {
  if (count == nullptr) return DEV_ERR_INVALID_PARAM;
  return Link_Enum(infos, count);
}

std::uint32_t Dev_Open(std::uint32_t* handle, std::uint32_t index) {
  // Both checks run before Link_Open, so a refused call opens nothing. The index is bounded before
  // it is cast to a signed value.
  if (index > kDeviceListSize || handle == nullptr) return DEV_ERR_INVALID_PARAM;
  return Link_Open(handle, static_cast<std::int32_t>(index));
}

std::uint32_t Dev_Close(std::uint32_t h) {
  // Most entries below start the same way: the handle is resolved with Link_UseRecord, and a
  // handle that yields no record is DEV_ERR_INVALID_HANDLE with nothing sent.
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  return Link_Close(record);
}

std::uint32_t Dev_ResetState(std::uint32_t h) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  return Cmd_ResetState(record);
}

std::uint32_t Dev_GenRandom(std::uint32_t h, std::uint32_t len, std::uint8_t* out) {
  // The length range is checked before the handle, so a bad length is DEV_ERR_INVALID_PARAM even
  // when the handle is unknown.
  if (len < 1 || len > kRandomMax) return DEV_ERR_INVALID_PARAM;
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr || out == nullptr) return DEV_ERR_INVALID_HANDLE;
  return Cmd_GenRandom(record, len, out);
}

std::uint32_t Dev_LEDControl(std::uint32_t h, std::uint32_t flag) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // The handle is resolved before the flag is checked, so an unknown handle is reported over a bad
  // flag. Flags 0, 1 and 2 go to the key as they are.
  if (flag > 2) return DEV_ERR_INVALID_PARAM;
  return Cmd_LEDControl(record, flag);
}

std::uint32_t Dev_SwitchProtocol(std::uint32_t h, std::uint32_t flag) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // Only 0 or 1 pass. On DEV_OK the builder has already closed the link and freed the record, so h
  // must not be used again.
  if (flag > 1) return DEV_ERR_INVALID_PARAM;
  return Cmd_SwitchProtocol(record, flag);
}

std::uint32_t Dev_RFS(std::uint32_t h) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // As with Dev_SwitchProtocol, DEV_OK leaves the link closed and the record freed.
  return Cmd_RFS(record);
}

std::uint32_t Dev_GenUniqueKey(std::uint32_t h, std::uint32_t seedLen, const std::uint8_t* seed,
                               char* pidText, char* adminPinText) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // On DEV_OK, pidText receives 9 bytes (8 hex digits and a NUL) and adminPinText receives 17 (16
  // characters and a NUL), so both must have that room.
  if (seedLen < 1 || seedLen > kSeedMax) return DEV_ERR_INVALID_PARAM;
  if (seed == nullptr || pidText == nullptr || adminPinText == nullptr) {
    return DEV_ERR_INVALID_PARAM;
  }
  return Cmd_GenUniqueKey(record, seedLen, seed, pidText, adminPinText);
}

std::uint32_t Dev_SetUserID(std::uint32_t h, std::uint32_t userId) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  return Cmd_SetUserID(record, userId);
}

std::uint32_t Dev_GetDeadline(std::uint32_t h, std::uint32_t* value) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (value == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_GetDeadline(record, value);
}

std::uint32_t Dev_SetDeadline(std::uint32_t h, std::uint32_t value) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // Zero is refused. Any other value goes on, and the builder tells the key through P3 whether it
  // fits in 16 bits: 65535 does and 65536 does not.
  if (value == 0) return DEV_ERR_INVALID_PARAM;
  return Cmd_SetDeadline(record, value);
}

std::uint32_t Dev_GetUTCTime(std::uint32_t h, std::uint32_t* time) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (time == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_GetUTCTime(record, time);
}

std::uint32_t Dev_LimitSeedCount(std::uint32_t h, std::int32_t count) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (count == 0) return DEV_ERR_INVALID_PARAM;
  // Every negative count, for example -1 or -7, becomes the same all-ones value 0xFFFFFFFF. A
  // positive count such as 5 passes as 5.
  return Cmd_LimitSeedCount(record, count < 0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(count));
}

// The shared-memory entries check their arguments first; an unknown handle is refused last,
// just before it would be used.
std::uint32_t Dev_WriteShareMemory(std::uint32_t h, const std::uint8_t* data, std::int32_t len) {
  // len is known to be >= 0 before the cast, so the unsigned comparison cannot wrap. A len of 0
  // passes, and kShareMemorySize is the largest length accepted.
  if (len < 0 || static_cast<std::uint32_t>(len) > kShareMemorySize) return DEV_ERR_INVALID_PARAM;
  if (data == nullptr) return DEV_ERR_INVALID_PARAM;
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  return Cmd_WriteShareMemory(record, data, len);
}

std::uint32_t Dev_ReadShareMemory(std::uint32_t h, std::uint8_t* out) {
  // The builder fills out with all 32 bytes of shared memory.
  if (out == nullptr) return DEV_ERR_INVALID_PARAM;
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  return Cmd_ReadShareMemory(record, out);
}

}  // namespace devlib
