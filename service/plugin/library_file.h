// A "Module" path checked before any loader sees it: opened without blocking, read within
// bounds, and refused unless it is a plug-in library that only root or the relay's own user
// could have written. The caller loads the descriptor it gets, so it loads what was checked.
#pragma once

#include <string>

#include "file_descriptor.h"

namespace plugin {

using wsrelay::FileDescriptor;

// Why a file was refused: the loader's error number, what it means here, and whether the file
// is a library of this machine that only lacks the plug-in's exports.
struct LoadRefusal {
  unsigned long error = 0;
  std::string reason;
  bool lacksExports = false;
};

// The descriptor of path when it is a plug-in library the relay may load. Otherwise empty,
// with the loader's error number and what it means here in refusal:
//   126 a bare name (the loader's search is not used), or no such file
//     5 it cannot be read (or is a directory), would block, or another user could have
//       written or replaced it
//   193 not a regular file (refused unopened), or not an ELF shared object of this machine
//   127 it does not export both Invoke and Myfree
FileDescriptor OpenPluginFile(const std::string& path, LoadRefusal& refusal);

}  // namespace plugin
