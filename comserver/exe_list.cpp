#include "exe_list.h"

#include "byte_order.h"

namespace zelctl {

void WriteExeListEntry(const ExeListEntry& entry, std::uint8_t* out) {
  PutLe16(out + 0, entry.wFileSize);
  PutLe16(out + 2, entry.wFileID);
  out[4] = entry.bCallLimit;
  out[5] = out[6] = out[7] = 0;
  PutLe32(out + 8, entry.imageReference);
}

ExeListEntry ReadExeListEntry(const std::uint8_t* in) {
  ExeListEntry entry;
  entry.wFileSize = GetLe16(in + 0);
  entry.wFileID = GetLe16(in + 2);
  entry.bCallLimit = in[4];
  entry.imageReference = GetLe32(in + 8);
  return entry;
}

bool ResolveExeList(const std::vector<std::uint8_t>& list, std::size_t count,
                    const ImageStore& store, std::vector<ResolvedExeEntry>& resolved) {
  resolved.clear();
  if (list.size() / kExeListEntrySize < count) return false;
  std::vector<ResolvedExeEntry> entries;
  entries.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    ResolvedExeEntry item{ReadExeListEntry(list.data() + i * kExeListEntrySize), nullptr};
    item.image = store.Find(item.entry.imageReference);
    if (!item.image || item.image->size() != item.entry.wFileSize) return false;
    entries.push_back(std::move(item));
  }
  resolved = std::move(entries);
  return true;
}

}  // namespace zelctl
