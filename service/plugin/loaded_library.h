// Owns one reference to a library that the system loader has loaded.
#pragma once

#include <string>

#include "plugin/library_file.h"
#include "winlayer/loader.h"

namespace plugin {

class LoadedLibrary {
 public:
  LoadedLibrary() = default;
  explicit LoadedLibrary(HMODULE module) : module_(module) {}
  LoadedLibrary(LoadedLibrary&& other) noexcept : module_(other.module_) {
    other.module_ = nullptr;
  }
  LoadedLibrary& operator=(LoadedLibrary&& other) noexcept;
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  ~LoadedLibrary() { reset(); }

  HMODULE get() const { return module_; }
  explicit operator bool() const { return module_ != nullptr; }
  void reset();  // FreeLibrary, if a library is held

 private:
  HMODULE module_ = nullptr;
};

// Loads the plug-in library at a UTF-8 path once it has passed the checks of OpenPluginFile,
// loading the very file that was checked; empty otherwise, with the system's error number and
// what it means here in refusal (ERROR_NO_UNICODE_TRANSLATION for a path that is not
// well-formed UTF-8).
LoadedLibrary LoadLibraryUtf8(const std::string& path, LoadRefusal& refusal);

}  // namespace plugin
