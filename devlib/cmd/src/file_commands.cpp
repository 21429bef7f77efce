#include "devlib/cmd/file_commands.h"

#include <algorithm>
#include <cstring>

#include "command.h"
#include "devlib/cmd/records.h"
#include "devlib/link/status.h"
#include "instructions.h"

namespace devlib {

namespace {

// The key addresses files and the data area with a 16-bit position: a range that would pass
// its end would wrap to the start of the file.
bool FitsSixteenBitRange(std::int64_t offset, std::int64_t length) {
  return offset >= 0 && length > 0 && offset + length <= kFileSpan;
}

FileAccessHeader AccessHeader(std::int64_t position, std::size_t length) {
  FileAccessHeader header{};
  header.offset = static_cast<std::uint16_t>(position);
  header.length = static_cast<std::uint16_t>(length);
  return header;
}

std::uint32_t ChunkedRead(DeviceRecord* record, std::uint16_t fileId, std::int64_t offset,
                          std::uint8_t* out, std::int32_t length) {
  if (!FitsSixteenBitRange(offset, length)) return DEV_ERR_INVALID_PARAM;
  const auto total = static_cast<std::size_t>(length);
  for (std::size_t done = 0; done < total;) {
    const std::size_t chunk = std::min(total - done, kFileChunkMax);
    const FileAccessHeader header = AccessHeader(offset + done, chunk);
    Command command(ins::kReadFile, ins::kReadFileP1P2, fileId);
    command.Append(&header, sizeof header);
    std::uint32_t status = command.Send(record);
    if (status == DEV_OK) status = CopyExactReply(command, out + done, chunk);
    if (status != DEV_OK) return status;
    done += chunk;
  }
  return DEV_OK;
}

std::uint32_t ChunkedWrite(DeviceRecord* record, std::uint16_t fileType, std::uint16_t fileId,
                           std::int64_t offset, const std::uint8_t* data, std::int32_t length) {
  if (!FitsSixteenBitRange(offset, length)) return DEV_ERR_INVALID_PARAM;
  const auto total = static_cast<std::size_t>(length);
  for (std::size_t done = 0; done < total;) {
    const std::size_t chunk = std::min(total - done, kFileChunkMax);
    const FileAccessHeader header = AccessHeader(offset + done, chunk);
    Command command(ins::kWriteFile, fileType, fileId);
    command.Append(&header, sizeof header).Append(data + done, chunk);
    const std::uint32_t status = command.Send(record);
    if (status != DEV_OK) return status;
    done += chunk;
  }
  return DEV_OK;
}

}  // namespace

std::uint32_t Cmd_CreateFile(DeviceRecord* record, std::uint32_t fileType, std::uint16_t fileId,
                             const void* attributes) {
  if (fileType < kFileTypeData || fileType > kFileTypeKey) return DEV_ERR_INVALID_PARAM;
  Command command(ins::kCreateFile, static_cast<std::uint16_t>(fileType), fileId);
  if (fileType == kFileTypeRsaPrivateKey || fileType == kFileTypeEccPrivateKey) {
    PriKeyFileAttr attr;
    std::memcpy(&attr, attributes, sizeof attr);
    if (attr.bPriv != 1) attr.bIsReset = 0;
    command.Append(&attr, sizeof attr);
  } else {
    static_assert(sizeof(DataFileAttr) == sizeof(KeyFileAttr));
    command.Append(attributes, sizeof(DataFileAttr));
  }
  return command.Send(record);
}

std::uint32_t Cmd_WriteFile(DeviceRecord* record, std::uint32_t fileType, std::uint16_t fileId,
                            std::uint16_t offset, const std::uint8_t* data, std::int32_t length) {
  if (fileType == kFileTypeRsaPrivateKey) {
    std::uint32_t bitLength = 0;
    if (length < static_cast<std::int32_t>(sizeof bitLength)) return DEV_ERR_INVALID_PARAM;
    std::memcpy(&bitLength, data + offsetof(RsaPublicKey, bitLength), sizeof bitLength);
    if (!RsaBitLengthSupported(bitLength)) return DEV_ERR_INVALID_PARAM;
  }
  return ChunkedWrite(record, static_cast<std::uint16_t>(fileType), fileId, offset, data, length);
}

std::uint32_t Cmd_ReadFile(DeviceRecord* record, std::uint16_t fileId, std::uint16_t offset,
                           std::uint8_t* out, std::int32_t length) {
  return ChunkedRead(record, fileId, offset, out, length);
}

std::uint32_t Cmd_DeleteFile(DeviceRecord* record, std::uint32_t fileType, std::uint16_t fileId) {
  Command command(ins::kDeleteFile, static_cast<std::uint16_t>(fileType), fileId);
  return command.Send(record);
}

std::uint32_t Cmd_WriteData(DeviceRecord* record, std::int32_t offset, const std::uint8_t* data,
                            std::int32_t length) {
  return ChunkedWrite(record, static_cast<std::uint16_t>(kFileTypeData), kDataAreaFileId, offset,
                      data, length);
}

std::uint32_t Cmd_ReadData(DeviceRecord* record, std::int32_t offset, std::uint8_t* out,
                           std::int32_t length) {
  return ChunkedRead(record, kDataAreaFileId, offset, out, length);
}

}  // namespace devlib
