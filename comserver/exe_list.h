// The executable list of ZelCtl's clients: 12-byte entries whose last field is a reference
// into the image store, and its resolving into the form the device library takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "device_records.h"
#include "image_store.h"

namespace zelctl {

inline constexpr std::size_t kExeListEntrySize = sizeof(devlib::ExeFileInfo);
// The longest list a new entry can follow: the grown list's length must fit 16 bits.
inline constexpr std::size_t kMaxPreviousExeListSize = 0xFFFF - kExeListEntrySize;

// An entry from 12 list bytes, and back (reserved bytes written as zero).
devlib::ExeFileInfo ReadExeListEntry(const std::uint8_t* in);
void WriteExeListEntry(const devlib::ExeFileInfo& entry, std::uint8_t* out);

// Entries with their images located, for the device library; the list keeps every image it
// points into alive, even if the store releases it meanwhile.
struct ResolvedExeList {
  std::vector<devlib::ResolvedExeFile> files;
  std::vector<std::shared_ptr<const ImageBytes>> images;
};

// Resolves the first count entries of a decoded list. Refused (false, resolved left empty)
// when the list holds fewer than count entries, when a reference names no stored image, or
// when an entry's wFileSize differs from its image's length (the list text may have been
// edited by the client). Throws std::bad_alloc.
bool ResolveExeList(const std::vector<std::uint8_t>& list, std::size_t count,
                    const ImageStore& store, ResolvedExeList& resolved);

}  // namespace zelctl
