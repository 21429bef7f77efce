#include "plugin/loaded_library.h"

#include "winlayer/last_error.h"
#include "winlayer/utf8.h"

namespace plugin {

LoadedLibrary& LoadedLibrary::operator=(LoadedLibrary&& other) noexcept {
  if (this != &other) {
    reset();
    module_ = other.module_;
    other.module_ = nullptr;
  }
  return *this;
}

void LoadedLibrary::reset() {
  if (module_ != nullptr) FreeLibrary(module_);
  module_ = nullptr;
}

namespace {

const char* LoaderReason(unsigned long error) {
  switch (error) {
    case ERROR_MOD_NOT_FOUND:
      return "no such file, or a library it needs is missing";
    case ERROR_PROC_NOT_FOUND:
      return "a symbol it imports is missing";
    case ERROR_BAD_EXE_FORMAT:
      return "not a library this process can load";
    case ERROR_ACCESS_DENIED:
      return "it cannot be read, or it is a directory";
    default:
      return "the system loader refused it";
  }
}

}  // namespace

LoadedLibrary LoadLibraryUtf8(const std::string& path, LoadRefusal& refusal) {
  std::wstring wide;
  if (!winlayer::Utf8ToWide(path, wide)) {
    refusal = LoadRefusal{ERROR_NO_UNICODE_TRANSLATION, "the path is not well-formed UTF-8"};
    return LoadedLibrary();
  }
  // No code of a library runs before it is known to be a plug-in the relay may load, and
  // the loader gets the very file that was checked, not whatever the path names by then.
  const FileDescriptor file = OpenPluginFile(path, refusal);
  if (!file) return LoadedLibrary();
  HMODULE module = winlayer::LoadLibraryFromDescriptor(file.get());
  if (module == nullptr) {
    const unsigned long error = GetLastError();
    refusal = LoadRefusal{error, LoaderReason(error)};
  }
  return LoadedLibrary(module);
}

}  // namespace plugin
