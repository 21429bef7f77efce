// Command builders for provisioning: mother and son keys, the update key and update packets.
// Contract as in device_commands.h.
#pragma once

#include <cstdint>

#include "devlib/cmd/records.h"
#include "devlib/link/device_record.h"

namespace devlib {

// Checks, in order, uiCount, bAdminTryCount, bUserTryCount (each not 0), the user PIN (1..16
// characters), uiSeedLen (1..250 as a signed value) and the key's bit length (1024); the first
// that fails is DEV_ERR_INVALID_PARAM with nothing sent.
std::uint32_t Cmd_GenMotherKey(DeviceRecord* record, const MotherKeyParams* params);
// The 16-byte initialisation request into request.
std::uint32_t Cmd_RequestInit(DeviceRecord* record, std::uint8_t* request);
// Capped reply: *outLength is the capacity in and the bytes written out; a longer reply is
// DEV_ERR_BUFFER with out and *outLength untouched.
std::uint32_t Cmd_GetInitDataFromMother(DeviceRecord* record, const std::uint8_t* request,
                                        std::uint8_t* out, std::uint32_t* outLength);
// length is 544.
std::uint32_t Cmd_InitSon(DeviceRecord* record, const std::uint8_t* initData, std::uint32_t length);
// A 1024-bit key (checked by the entry point).
std::uint32_t Cmd_SetUpdatePriKey(DeviceRecord* record, const RsaPrivateKey* key);
// length a positive multiple of 1024 (else DEV_ERR_INVALID_PARAM, nothing sent); one command per
// packet, the first failure ends the sequence and earlier packets stay applied.
std::uint32_t Cmd_Update(DeviceRecord* record, const std::uint8_t* packets, std::int32_t length);
// Has an open mother key seal one plaintext update-packet header (kUpdateHeaderSize bytes) into
// sealed (the same size). A reply of any other length is DEV_ERR_LENGTH, sealed untouched:
// fewer bytes would leave part of the header unsealed, more are not a sealed header.
std::uint32_t Cmd_SealUpdateHeader(DeviceRecord* record, const std::uint8_t* plain,
                                   std::uint8_t* sealed);

}  // namespace devlib
