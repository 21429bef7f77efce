// Command builders for files and the 8192-byte data area. Contract as in device_commands.h.
//
// Reads and writes go in chunks of at most 1018 bytes, one command each; the first failure
// ends the operation and what earlier chunks read or wrote stays. The position travels in 16
// bits, so offset + length above 0x10000 (or a length of 0 or less) is refused with
// DEV_ERR_INVALID_PARAM before anything is sent.
#pragma once

#include <cstdint>

#include "devlib/link/device_record.h"

namespace devlib {

// fileType 1..4 (else DEV_ERR_INVALID_PARAM, nothing sent); attributes is a DataFileAttr or
// KeyFileAttr (types 1, 4: 8 bytes) or a PriKeyFileAttr (types 2, 3: 12 bytes), whose bIsReset
// goes as 0 unless bPriv is exactly 1.
std::uint32_t Cmd_CreateFile(DeviceRecord* record, std::uint32_t fileType, std::uint16_t fileId,
                             const void* attributes);
// Type 2 data must be an RsaPrivateKey of 1024 or 2048 bits (else DEV_ERR_INVALID_PARAM,
// nothing sent).
std::uint32_t Cmd_WriteFile(DeviceRecord* record, std::uint32_t fileType, std::uint16_t fileId,
                            std::uint16_t offset, const std::uint8_t* data, std::int32_t length);
// Each chunk's reply must be exactly the chunk asked for (else DEV_ERR_LENGTH, that chunk of
// out untouched).
std::uint32_t Cmd_ReadFile(DeviceRecord* record, std::uint16_t fileId, std::uint16_t offset,
                           std::uint8_t* out, std::int32_t length);
// fileType 1..5.
std::uint32_t Cmd_DeleteFile(DeviceRecord* record, std::uint32_t fileType, std::uint16_t fileId);
// The data area: offset >= 0, offset + length <= 8192 (checked by the entry point).
std::uint32_t Cmd_WriteData(DeviceRecord* record, std::int32_t offset, const std::uint8_t* data,
                            std::int32_t length);
std::uint32_t Cmd_ReadData(DeviceRecord* record, std::int32_t offset, std::uint8_t* out,
                           std::int32_t length);

}  // namespace devlib
