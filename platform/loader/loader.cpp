#include "winlayer/loader.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "load_failure.h"
#include "winlayer/last_error.h"
#include "winlayer/utf8.h"

namespace {

// Handles this layer gave out, with the references it holds on each, so that a stale or
// foreign handle is refused instead of reaching dlclose.
std::mutex g_mutex;
std::map<void*, unsigned>& Loaded() {
  static std::map<void*, unsigned> loaded;
  return loaded;
}

bool IsLoaded(void* module) {
  std::lock_guard<std::mutex> lock(g_mutex);
  return Loaded().count(module) != 0;
}

// dlsym also finds what a library's dependencies export; an export counts only when the
// library itself defines it.
bool DefinedBy(void* module, void* symbol) {
  link_map* map = nullptr;
  Dl_info info{};
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) return false;
  if (dladdr(symbol, &info) == 0 || info.dli_fname == nullptr || map->l_name == nullptr)
    return false;
  return std::strcmp(info.dli_fname, map->l_name) == 0;
}

// A library loaded through a descriptor is named "/proc/self/fd/<n>" after a duplicate of it,
// and the system loader matches names before file identities: a later file opened as <n>
// would be handed the library that carries that name. So each duplicate stays open for as
// long as the library it named may be loaded, and its number cannot come round again.
struct DescriptorNames {
  std::vector<int> fds;  // duplicates whose names the library carries
  dev_t device = 0;      // the identity of the file they name
  ino_t inode = 0;
  std::string name;  // the library's own name and base address: is it still loaded?
  ElfW(Addr) base = 0;
};
// By handle, for libraries this layer holds references on.
std::map<void*, DescriptorNames>& Named() {
  static std::map<void*, DescriptorNames> named;
  return named;
}
// Released here but still loaded (another library depends on them): names still taken.
std::vector<DescriptorNames>& Parked() {
  static std::vector<DescriptorNames> parked;
  return parked;
}

bool StillLoaded(const DescriptorNames& names) {
  std::pair<const DescriptorNames*, bool> search{&names, false};
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* data) {
        auto* s = static_cast<std::pair<const DescriptorNames*, bool>*>(data);
        if (info->dlpi_name != nullptr && info->dlpi_addr == s->first->base &&
            s->first->name == info->dlpi_name)
          s->second = true;
        return s->second ? 1 : 0;
      },
      &search);
  return search.second;
}

void CloseAll(const DescriptorNames& names) {
  for (int fd : names.fds) close(fd);
}

// Closes the duplicates of parked libraries that have left the process since.
void SweepParked() {
  std::vector<DescriptorNames> parked;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    parked.swap(Parked());
  }
  std::vector<DescriptorNames> kept;
  for (auto& names : parked) {
    if (StillLoaded(names))
      kept.push_back(std::move(names));
    else
      CloseAll(names);
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto& names : kept) Parked().push_back(std::move(names));
}

bool SameFile(const DescriptorNames& names, const struct stat& file) {
  return !names.fds.empty() && names.device == file.st_dev && names.inode == file.st_ino;
}

// The name of a library loaded here from the same file and still loaded, or "".
std::string NameOfLoadedFile(const struct stat& file) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (const auto& [module, names] : Named())
    if (SameFile(names, file)) return names.name;
  for (const DescriptorNames& names : Parked())
    if (SameFile(names, file)) return names.name;
  return "";
}

// A parked library taken again: its names go back with its handle, so that loading and
// freeing a library that never leaves the process takes no further descriptor each time.
void Unpark(void* module, const struct stat& file) {
  if (Named().count(module) != 0) return;
  for (auto it = Parked().begin(); it != Parked().end(); ++it) {
    if (SameFile(*it, file)) {
      Named()[module] = std::move(*it);
      Parked().erase(it);
      return;
    }
  }
}

}  // namespace

HMODULE winlayer::LoadLibraryFromDescriptor(int fd) {
  struct stat file {};
  if (fd < 0 || fstat(fd, &file) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  SweepParked();
  // A file already loaded through a descriptor is taken by the name it carries: no new name.
  const std::string known = NameOfLoadedFile(file);
  if (!known.empty()) {
    void* module = dlopen(known.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (module != nullptr) {
      std::lock_guard<std::mutex> lock(g_mutex);
      ++Loaded()[module];
      Unpark(module, file);
      return module;
    }
  }
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  const std::string name = "/proc/self/fd/" + std::to_string(own);
  void* module = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* message = dlerror();
    const DWORD error = winlayer::loader::ClassifyLoadFailure(name, message ? message : "");
    close(own);
    SetLastError(error);
    return nullptr;
  }
  link_map* map = nullptr;
  std::lock_guard<std::mutex> lock(g_mutex);
  ++Loaded()[module];
  DescriptorNames& names = Named()[module];
  if (names.name.empty() && dlinfo(module, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) {
    names.name = map->l_name != nullptr ? map->l_name : "";
    names.base = map->l_addr;
    names.device = file.st_dev;
    names.inode = file.st_ino;
  }
  names.fds.push_back(own);
  return module;
}

extern "C" HMODULE LoadLibraryW(LPCWSTR path) {
  if (path == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::string narrow;
  if (!winlayer::WideToUtf8(path, narrow)) {
    SetLastError(ERROR_NO_UNICODE_TRANSLATION);
    return nullptr;
  }
  // dlopen("") would hand back the main program.
  if (narrow.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // No lock around dlopen: a library's constructors may load libraries themselves.
  void* module = dlopen(narrow.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* message = dlerror();
    SetLastError(winlayer::loader::ClassifyLoadFailure(narrow, message ? message : ""));
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(g_mutex);
  ++Loaded()[module];
  return module;
}

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
  if (module == nullptr || !IsLoaded(module)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Small values stand for ordinals, which libraries here do not have.
  if (reinterpret_cast<std::uintptr_t>(name) < 0x10000) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* symbol = dlsym(module, name);
  if (symbol == nullptr || !DefinedBy(module, symbol)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(symbol);
}

extern "C" BOOL FreeLibrary(HMODULE module) {
  DescriptorNames released;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = Loaded().find(module);
    if (module == nullptr || it == Loaded().end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--it->second == 0) {
      Loaded().erase(it);
      auto named = Named().find(module);
      if (named != Named().end()) {
        released = std::move(named->second);
        Named().erase(named);
      }
    }
  }
  dlclose(module);
  if (!released.fds.empty()) {
    if (StillLoaded(released)) {
      std::lock_guard<std::mutex> lock(g_mutex);
      Parked().push_back(std::move(released));
    } else {
      CloseAll(released);
    }
  }
  return TRUE;
}
