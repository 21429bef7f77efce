// Command builders for executables on the key. Contract as in device_commands.h.
#pragma once

#include <cstdint>

#include "devlib/cmd/records.h"
#include "devlib/link/device_record.h"

namespace devlib {

// Downloads 1..64 executables: begin, the images laid end to end at multiples of 4 (padding
// zero) in chunks of 1024 bytes, then the 512-byte directory. Before anything is sent:
// DEV_ERR_INVALID_PARAM for two equal file ids (checked first), an image longer than 0xFFFC
// bytes, or an entry whose wFileSize exceeds its imageLength (or has no image); DEV_ERR_BUFFER
// when the stored images exceed 65536 bytes in all or memory runs out. Exactly wFileSize bytes
// of each image are read. The first failing command ends the download.
std::uint32_t Cmd_DownloadExeFile(DeviceRecord* record, const ResolvedExeFile* list,
                                  std::int32_t count);
// Runs executable fileId on length (<= 1024) bytes of buffer. On DEV_OK buffer holds the
// output (length bytes) and *mainResult, when given, main's return value. A reply other than
// length + 4 bytes is DEV_ERR_LENGTH with buffer zeroed over length and *mainResult 0.
std::uint32_t Cmd_RunExeFile(DeviceRecord* record, std::uint16_t fileId, std::uint8_t* buffer,
                             std::uint16_t length, std::uint32_t* mainResult);

}  // namespace devlib
