// Entries for files, the data area and executables.
#include "devlib/cmd/exe_commands.h"
#include "devlib/cmd/file_commands.h"
#include "devlib/device_api.h"
#include "devlib/link/hex_and_file_id.h"
#include "entry_checks.h"

namespace devlib {
namespace {

// The largest buffer length Dev_RunExeFile accepts, so lengths 0 through 1024 pass.
constexpr std::uint16_t kRunBufferMax = 1024;

// Key files have one fixed size at offset 0; 0 for types that are not written whole.
std::int32_t WholeFileSize(std::uint32_t type) {
  // Only the three key-file types have a whole size. A data file or any other type returns 0,
  // which Dev_WriteFile refuses outside its data-file path.
  switch (type) {
    case kFileTypeRsaPrivateKey:
      return static_cast<std::int32_t>(sizeof(RsaPrivateKey));
    case kFileTypeEccPrivateKey:
      return static_cast<std::int32_t>(sizeof(EccPrivateKey));
    case kFileTypeKey:
      return static_cast<std::int32_t>(kSymmetricKeySize);
    default:
      return 0;
  }
}

bool DataAreaRange(std::int32_t offset, std::int32_t len) {
  // The sum is taken in 64 bits, so offset + len cannot overflow. With offset = kDataAreaSize - 4,
  // a len of 4 fits and a len of 5 does not.
  return offset >= 0 && len > 0 &&
         FitsWithin(offset, len, static_cast<std::int64_t>(kDataAreaSize));
}

}  // namespace

std::uint32_t Dev_CreateFile(std::uint32_t h, std::uint32_t type, std::uint16_t fileId,
                             const void* attributes) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // Every type value from kFileTypeData up to kFileTypeKey is accepted. Dev_DeleteFile's range
  // reaches further, up to kFileTypeExecutable.
  if (type < kFileTypeData || type > kFileTypeKey) return DEV_ERR_INVALID_PARAM;
  if (attributes == nullptr || !Link_IsValidFileId(fileId)) return DEV_ERR_INVALID_PARAM;
  return Cmd_CreateFile(record, type, fileId, attributes);
}

std::uint32_t Dev_WriteFile(std::uint32_t h, std::uint32_t type, std::uint16_t fileId,
                            std::uint16_t offset, const std::uint8_t* data, std::int32_t len) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (len <= 0) return DEV_ERR_INVALID_PARAM;
  if (type == kFileTypeData) {
    // Data files may be written in parts anywhere within kFileSpan. offset is unsigned, so it is
    // never negative; for example, offset 10 with len 20 needs kFileSpan >= 30.
    if (!FitsWithin(offset, len, kFileSpan)) return DEV_ERR_INVALID_PARAM;
  } else {
    const std::int32_t whole = WholeFileSize(type);
    // Key files are written whole: offset 0 and len equal to the type's fixed size, so a
    // kFileTypeKey write needs exactly kSymmetricKeySize bytes. Types with size 0 are refused.
    if (whole == 0 || offset != 0 || len != whole) return DEV_ERR_INVALID_PARAM;
  }
  if (data == nullptr || !Link_IsValidFileId(fileId)) return DEV_ERR_INVALID_PARAM;
  return Cmd_WriteFile(record, type, fileId, offset, data, len);
}

std::uint32_t Dev_ReadFile(std::uint32_t h, std::uint16_t fileId, std::uint16_t offset,
                           std::uint8_t* out, std::int32_t len) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // Reads take no type, so every file is bounded by the same kFileSpan rule that applies to
  // data-file writes.
  if (len <= 0 || !FitsWithin(offset, len, kFileSpan)) return DEV_ERR_INVALID_PARAM;
  if (!Link_IsValidFileId(fileId) || out == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_ReadFile(record, fileId, offset, out, len);
}

std::uint32_t Dev_DeleteFile(std::uint32_t h, std::uint32_t type, std::uint16_t fileId) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (type < kFileTypeData || type > kFileTypeExecutable) return DEV_ERR_INVALID_PARAM;
  if (!Link_IsValidFileId(fileId)) return DEV_ERR_INVALID_PARAM;
  return Cmd_DeleteFile(record, type, fileId);
}

std::uint32_t Dev_WriteData(std::uint32_t h, std::int32_t offset, const std::uint8_t* data,
                            std::int32_t len) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // Offsets here are signed, so DataAreaRange also refuses a negative offset and a zero or
  // negative len before the area bound is tested.
  if (!DataAreaRange(offset, len) || data == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_WriteData(record, offset, data, len);
}

std::uint32_t Dev_ReadData(std::uint32_t h, std::int32_t offset, std::uint8_t* out,
                           std::int32_t len) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  if (!DataAreaRange(offset, len) || out == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_ReadData(record, offset, out, len);
}

std::uint32_t Dev_DownloadExeFile(std::uint32_t h, const ResolvedExeFile* list,
                                  std::uint32_t count) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // count is bounded by kExeListMax before the signed cast, so the cast keeps its value.
  if (count < 1 || count > kExeListMax || list == nullptr) return DEV_ERR_INVALID_PARAM;
  return Cmd_DownloadExeFile(record, list, static_cast<std::int32_t>(count));
}

std::uint32_t Dev_RunExeFile(std::uint32_t h, std::uint16_t fileId, std::uint8_t* buffer,
                             std::uint16_t len, std::uint32_t* mainResult) {
  const RecordRef record = Link_UseRecord(h);
  if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
  // buffer must be non-null even when len is 0. mainResult goes to the builder as given.
  if (!Link_IsValidFileId(fileId) || len > kRunBufferMax || buffer == nullptr) {
    return DEV_ERR_INVALID_PARAM;
  }
  return Cmd_RunExeFile(record, fileId, buffer, len, mainResult);
}

}  // namespace devlib
