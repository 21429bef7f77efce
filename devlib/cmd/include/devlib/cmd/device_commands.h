// Command builders for the key's own state: reset, LED, random numbers, user id, seed count,
// unique key, file-system reset and protocol switch, shared memory, deadline and clock.
//
// Every builder takes an open record (checked by its entry point) and returns a device status:
// DEV_OK, a status of Link_Transmit unchanged, or the code named below. It blocks for one
// exchange, keeps nothing, and on failure leaves every output untouched. Outputs belong to the
// caller. A reply of another length than the one a builder expects is DEV_ERR_LENGTH unless
// stated otherwise.
#pragma once

#include <cstdint>

#include "devlib/link/device_record.h"

namespace devlib {

std::uint32_t Cmd_ResetState(DeviceRecord* record);
// flag 0, 1 or 2, passed to the key as it is.
std::uint32_t Cmd_LEDControl(DeviceRecord* record, std::uint32_t flag);
// length 1..128 random bytes into out (length bytes).
std::uint32_t Cmd_GenRandom(DeviceRecord* record, std::uint32_t length, std::uint8_t* out);
std::uint32_t Cmd_SetUserID(DeviceRecord* record, std::uint32_t userId);
std::uint32_t Cmd_LimitSeedCount(DeviceRecord* record, std::uint32_t count);
// Seed of 1..250 bytes. On DEV_OK productIdText holds 8 upper-case hex digits and a NUL (9
// bytes) and adminPinText 16 characters and a NUL (17 bytes). A reply that is not 20 bytes is
// DEV_ERR_UNKNOWN.
std::uint32_t Cmd_GenUniqueKey(DeviceRecord* record, std::uint32_t seedLength,
                               const std::uint8_t* seed, char* productIdText, char* adminPinText);
// Resets the key's file system. On DEV_OK the link is already closed and the record freed:
// the caller must not touch it again.
std::uint32_t Cmd_RFS(DeviceRecord* record);
// flag 0 or 1 (else DEV_ERR_INVALID_PARAM, nothing sent). On DEV_OK the link is already
// closed and the record freed, as for Cmd_RFS.
std::uint32_t Cmd_SwitchProtocol(DeviceRecord* record, std::uint32_t flag);
// Up to 32 bytes into the key's shared memory.
std::uint32_t Cmd_WriteShareMemory(DeviceRecord* record, const std::uint8_t* data,
                                   std::int32_t length);
// The 32 bytes of shared memory into out.
std::uint32_t Cmd_ReadShareMemory(DeviceRecord* record, std::uint8_t* out);
// value not 0; P3 tells the key whether it fits in 16 bits.
std::uint32_t Cmd_SetDeadline(DeviceRecord* record, std::uint32_t value);
std::uint32_t Cmd_GetDeadline(DeviceRecord* record, std::uint32_t* value);
std::uint32_t Cmd_GetUTCTime(DeviceRecord* record, std::uint32_t* value);

}  // namespace devlib
