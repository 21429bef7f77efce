// regsvr: registers or unregisters an in-process COM server by calling its exports.
// Exit status: 0 success, 1 the server's call failed, 2 bad usage, 3 the library cannot be
// loaded or lacks the export.
#include <dlfcn.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "regsvr_options.h"
#include "winlayer/objbase.h"

namespace {

using ServerCall = HRESULT (*)();
using InstallCall = HRESULT (*)(BOOL, LPCWSTR);

// Closes the library on every path.
struct Library {
  explicit Library(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle) dlclose(handle);
  }
  Library(const Library&) = delete;
  Library& operator=(const Library&) = delete;
  void* handle;
};

// Balances a successful CoInitialize.
struct ComScope {
  ComScope() : hr(CoInitialize(nullptr)) {}
  ~ComScope() {
    if (SUCCEEDED(hr)) CoUninitialize();
  }
  HRESULT hr;
};

int Run(const regsvr::Options& options) {
  std::string path = options.library;
  // A bare file name would make the loader search the library path instead of the
  // current directory; name the file the user means.
  if (path.find('/') == std::string::npos) path = "./" + path;
  const char* exportName = options.install      ? "DllInstall"
                           : options.unregister ? "DllUnregisterServer"
                                                : "DllRegisterServer";
  ComScope com;
  if (FAILED(com.hr)) {
    std::fprintf(stderr, "regsvr: COM could not be initialised (0x%08X)\n", unsigned(com.hr));
    return 1;
  }
  Library library(path);
  if (!library.handle) {
    const char* why = dlerror();
    std::fprintf(stderr, "regsvr: cannot load %s: %s\n", options.library.c_str(),
                 why ? why : "unknown error");
    return 3;
  }
  void* entry = dlsym(library.handle, exportName);
  if (!entry) {
    std::fprintf(stderr, "regsvr: %s does not export %s\n", options.library.c_str(), exportName);
    return 3;
  }
  HRESULT hr;
  if (options.install) {
    const wchar_t* cmdLine =
        options.installCommandLine ? options.installCommandLine->c_str() : nullptr;
    hr = reinterpret_cast<InstallCall>(entry)(options.unregister ? FALSE : TRUE, cmdLine);
  } else {
    hr = reinterpret_cast<ServerCall>(entry)();
  }
  if (FAILED(hr)) {
    const char* why = regsvr::DescribeFailure(hr);
    std::fprintf(stderr, "regsvr: %s in %s failed with 0x%08X%s%s\n", exportName,
                 options.library.c_str(), unsigned(hr), *why ? ": " : "", why);
    return 1;
  }
  if (!options.silent)
    std::printf("regsvr: %s in %s succeeded\n", exportName, options.library.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  std::string error;
  auto options = regsvr::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
  if (!options) {
    std::fprintf(stderr, "regsvr: %s\n%s", error.c_str(), regsvr::kUsage);
    return 2;
  }
  if (options->help) {
    std::fputs(regsvr::kUsage, stdout);
    return 0;
  }
  // The layer sends what it cannot report otherwise (script errors) to the debugger output.
  if (options->verbose) setenv("WINLAYER_DEBUG_OUTPUT", "1", 1);
  return Run(*options);
}
