/*
 * Copies executable-list entries into device records and back, and resolves a list by looking up
 * each entry's image reference in the store and checking its size. It collects the device records
 * together with shared owners of their images, so the data pointers in the records stay valid for
 * as long as the result lives.
 */
#include "exe_list.h"

#include <cstring>

namespace zelctl {

devlib::ExeFileInfo ReadExeListEntry(const std::uint8_t* in) {
  devlib::ExeFileInfo entry{};
  std::memcpy(&entry, in, sizeof entry);
  return entry;
}

void WriteExeListEntry(const devlib::ExeFileInfo& entry, std::uint8_t* out) {
  devlib::ExeFileInfo clean = entry;
  std::memset(clean.reserved, 0, sizeof clean.reserved);
  std::memcpy(out, &clean, sizeof clean);
}

bool ResolveExeList(const std::vector<std::uint8_t>& list, std::size_t count,
                    const ImageStore& store, ResolvedExeList& resolved) {
  resolved = ResolvedExeList();
  // Dividing avoids overflowing count times the entry size. For example, 25 bytes hold 2 whole
  // entries, so a count of 3 is refused.
  if (list.size() / kExeListEntrySize < count) return false;
  ResolvedExeList result;
  result.files.reserve(count);
  result.images.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const devlib::ExeFileInfo entry = ReadExeListEntry(list.data() + i * kExeListEntrySize);
    std::shared_ptr<const ImageBytes> image = store.Find(entry.imageRef);
    if (!image || image->size() != entry.wFileSize) return false;
    result.files.push_back(
        devlib::ResolvedExeFile{entry, image->data(), std::uint32_t(image->size())});
    result.images.push_back(std::move(image));
  }
  // resolved changes only on full success; a refusal partway through leaves it as the empty list
  // set above.
  resolved = std::move(result);
  return true;
}

}  // namespace zelctl
