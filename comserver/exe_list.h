// The executable list of ZelCtl's clients: 12-byte entries whose last field is a reference
// into the image store, and its resolving into entries with their images for the device
// library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image_store.h"

namespace zelctl {

// One list entry, little-endian: u16 wFileSize, u16 wFileID, u8 bCallLimit, 3 zero bytes,
// u32 image reference.
struct ExeListEntry {
  std::uint16_t wFileSize = 0;
  std::uint16_t wFileID = 0;
  std::uint8_t bCallLimit = 0;
  std::uint32_t imageReference = 0;
};

inline constexpr std::size_t kExeListEntrySize = 12;
// The longest list a new entry can follow: the grown list's length must fit 16 bits.
inline constexpr std::size_t kMaxPreviousExeListSize = 0xFFFF - kExeListEntrySize;

void WriteExeListEntry(const ExeListEntry& entry, std::uint8_t* out);
ExeListEntry ReadExeListEntry(const std::uint8_t* in);

// An entry together with its stored image, which it keeps alive.
struct ResolvedExeEntry {
  ExeListEntry entry;
  std::shared_ptr<const ImageBytes> image;
};

// Resolves the first count entries of a decoded list. Refused (false, nothing resolved)
// when the list holds fewer than count entries, when a reference names no stored image, or
// when an entry's wFileSize differs from its image's length (the list text may have been
// edited by the client). Throws std::bad_alloc.
bool ResolveExeList(const std::vector<std::uint8_t>& list, std::size_t count,
                    const ImageStore& store, std::vector<ResolvedExeEntry>& resolved);

}  // namespace zelctl
