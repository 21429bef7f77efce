// What an ELF file says about itself, read before any loader maps it: whether it is a shared
// object this process could load, and which functions its dynamic symbol table exports.
// Pure: every byte comes through a reading callback, and every offset, size and count the file
// states is checked against the file's size before it is used, so hostile bytes only ever give
// a verdict.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plugin {

// Reads length bytes at offset into out; false when they cannot all be read.
using ReadAt = std::function<bool(std::uint64_t offset, void* out, std::size_t length)>;

struct ElfVerdict {
  enum class Kind {
    kLibrary,        // a shared object of this machine that exports every wanted function
    kNotALibrary,    // not an ELF shared object of this machine's class, byte order, machine
    kMissingExport,  // such a library, but a wanted function is not among its exports
  };
  Kind kind = Kind::kNotALibrary;
  // Why, for the debug line: what is wrong, or the first export that is missing.
  std::string detail;
};

// fileSize: the size of the file; reads beyond it are never asked for. wanted: function names
// that must be exported (defined, global or weak, of function type).
ElfVerdict InspectElfImage(const ReadAt& read, std::uint64_t fileSize,
                           const std::vector<std::string>& wanted);

}  // namespace plugin
