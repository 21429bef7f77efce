// Fuzz target for the ELF reader: no file may make it read outside the file, crash or loop
// without end, and it answers that a file is a plug-in only when it says it exports both.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "plugin/elf_image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const plugin::ReadAt read = [&](std::uint64_t offset, void* out, std::size_t length) {
    // The reader promises to stay within the size it was given.
    if (offset > size || length > size - offset) std::abort();
    std::memcpy(out, data + offset, length);
    return true;
  };
  const plugin::ElfVerdict verdict = plugin::InspectElfImage(read, size, {"Invoke", "Myfree"});
  if (verdict.kind != plugin::ElfVerdict::Kind::kLibrary && verdict.detail.empty()) std::abort();
  return 0;
}
