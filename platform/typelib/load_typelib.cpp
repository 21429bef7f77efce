// LoadTypeLib and LoadRegTypeLib.
#include <dlfcn.h>

#include <memory>
#include <new>
#include <string>

#include "registry_util.h"
#include "text_util.h"
#include "type_library.h"
#include "winlayer/typelib.h"
#include "winlayer/utf8.h"

using namespace winlayer::typelib;

HRESULT winlayer::typelib::CreateTypeLib(const LibraryDecl& data, ITypeLib** library) {
  if (!library) return E_POINTER;
  *library = nullptr;
  try {
    return TypeLibrary::Create(std::make_shared<const LibraryDecl>(data), library);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

namespace {

// Library data copied from a module, which stays loaded while the data lives: the data's
// call thunks are code of that module.
struct LoadedLibrary {
  explicit LoadedLibrary(void* handle) : module(handle) {}
  ~LoadedLibrary() { dlclose(module); }
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  void* module;
  LibraryDecl data;
};

}  // namespace

extern "C" HRESULT LoadTypeLib(LPCOLESTR path, ITypeLib** library) {
  if (!library) return E_POINTER;
  *library = nullptr;
  if (!path || !*path) return E_INVALIDARG;
  try {
    // The file-name encoding of the system, as LoadLibraryW converts it.
    std::string narrow;
    if (!winlayer::WideToUtf8(path, narrow)) return TYPE_E_CANTLOADLIBRARY;
    void* module = dlopen(narrow.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) return TYPE_E_CANTLOADLIBRARY;
    std::shared_ptr<LoadedLibrary> loaded;
    try {
      loaded = std::make_shared<LoadedLibrary>(module);
    } catch (...) {
      dlclose(module);
      throw;
    }
    auto get = reinterpret_cast<TypeLibraryExport>(dlsym(module, kTypeLibraryExport));
    const LibraryDecl* exported = get ? get() : nullptr;
    if (!exported) return TYPE_E_CANTLOADLIBRARY;
    loaded->data = *exported;
    return TypeLibrary::Create(std::shared_ptr<const LibraryDecl>(loaded, &loaded->data), library);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

extern "C" HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid,
                                  ITypeLib** library) {
  if (!library) return E_POINTER;
  *library = nullptr;
  try {
    std::wstring path;
    if (!FindRegisteredTypeLib(HKEY_CLASSES_ROOT, libid, major, minor, lcid, path))
      return TYPE_E_LIBNOTREGISTERED;
    return LoadTypeLib(path.c_str(), library);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}
