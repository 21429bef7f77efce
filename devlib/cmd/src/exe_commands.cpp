#include "devlib/cmd/exe_commands.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "command.h"
#include "devlib/link/byte_helpers.h"
#include "devlib/link/status.h"
#include "instructions.h"

namespace devlib {

namespace {

constexpr std::size_t kImageChunk = 1024;

bool HasUniqueIds(const ResolvedExeFile* list, std::int32_t count) {
  std::uint16_t ids[kExeListMax];
  for (std::int32_t i = 0; i < count; ++i) ids[i] = list[i].info.wFileID;
  return Link_UniqueIds(ids, count);
}

// Checks every entry and fills the directory; the stored sizes add up in *total.
std::uint32_t PlanImages(const ResolvedExeFile* list, std::int32_t count, ExeDirectory* directory,
                         std::uint32_t* total) {
  std::memset(directory, 0xFF, sizeof *directory);
  std::uint32_t end = 0;
  for (std::int32_t i = 0; i < count; ++i) {
    const ExeFileInfo& info = list[i].info;
    if (info.wFileSize > kExeImageMax) return DEV_ERR_INVALID_PARAM;
    // The entry's bytes come from the client: never read past the image actually held.
    if (info.wFileSize > list[i].imageLength) return DEV_ERR_INVALID_PARAM;
    if (info.wFileSize > 0 && list[i].image == nullptr) return DEV_ERR_INVALID_PARAM;
    const std::uint32_t stored = Link_Align4(info.wFileSize);
    ExeDirEntry& entry = directory->entries[i];
    entry.fileId = info.wFileID;
    entry.callLimit = info.bCallLimit;
    entry.offset = static_cast<std::uint16_t>(end);  // only kept when the total fits
    entry.storedSize = static_cast<std::uint16_t>(stored);
    end += stored;
  }
  *total = end;
  return end > kExeImagesTotalMax ? DEV_ERR_BUFFER : DEV_OK;
}

}  // namespace

std::uint32_t Cmd_DownloadExeFile(DeviceRecord* record, const ResolvedExeFile* list,
                                  std::int32_t count) {
  if (count < 1 || count > static_cast<std::int32_t>(kExeListMax) || list == nullptr) {
    return DEV_ERR_INVALID_PARAM;
  }
  if (!HasUniqueIds(list, count)) return DEV_ERR_INVALID_PARAM;
  ExeDirectory directory;
  std::uint32_t total = 0;
  std::uint32_t status = PlanImages(list, count, &directory, &total);
  if (status != DEV_OK) return status;

  // Images end to end, each padded with zeros to its stored size.
  std::vector<std::uint8_t> images;
  try {
    images.assign(total, 0);
  } catch (const std::bad_alloc&) {
    return DEV_ERR_BUFFER;
  }
  for (std::int32_t i = 0; i < count; ++i) {
    if (list[i].info.wFileSize == 0) continue;
    std::memcpy(images.data() + directory.entries[i].offset, list[i].image, list[i].info.wFileSize);
  }

  {
    Command begin(ins::kDownloadExe, ins::kDownloadBeginP1P2, 0);
    status = begin.Send(record);
    if (status != DEV_OK) return status;
  }
  for (std::size_t at = 0; at < images.size(); at += kImageChunk) {
    Command chunk(ins::kDownloadExe, ins::kDownloadChunkP1P2, static_cast<std::uint16_t>(at));
    chunk.Append(images.data() + at, std::min(kImageChunk, images.size() - at));
    status = chunk.Send(record);
    if (status != DEV_OK) return status;
  }
  Command end(ins::kDownloadExe, ins::kDownloadEndP1P2, 0);
  end.Append(&directory, sizeof directory);
  return end.Send(record);
}

std::uint32_t Cmd_RunExeFile(DeviceRecord* record, std::uint16_t fileId, std::uint8_t* buffer,
                             std::uint16_t length, std::uint32_t* mainResult) {
  Command command(ins::kRunExe, 0, fileId);
  command.Append(buffer, length);
  const std::uint32_t status = command.Send(record);
  if (status != DEV_OK) return status;
  if (command.ReplyLength() != kRunReplyHeader + length) {
    if (mainResult != nullptr) *mainResult = 0;
    if (length > 0) std::memset(buffer, 0, length);
    return command.RefuseReply(__func__, DEV_ERR_LENGTH, "not the result word and the buffer");
  }
  if (mainResult != nullptr) std::memcpy(mainResult, command.Reply(), sizeof *mainResult);
  if (length > 0) std::memcpy(buffer, command.Reply() + kRunReplyHeader, length);
  return DEV_OK;
}

}  // namespace devlib
