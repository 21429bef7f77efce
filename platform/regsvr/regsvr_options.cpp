#include "regsvr_options.h"

#include <cwchar>

#include "winlayer/hresult.h"
#include "winlayer/winerror.h"

namespace regsvr {

const char* const kUsage =
    "usage: regsvr [-u] [-i[:cmdline]] [-n] [-s] [-v] <library>\n"
    "       regsvr --help\n"
    "Registers (or unregisters) an in-process COM server by calling its exports.\n"
    "  (none)        call DllRegisterServer\n"
    "  -u            call DllUnregisterServer (with -i: DllInstall(FALSE, cmdline))\n"
    "  -i[:cmdline]  call DllInstall(TRUE, cmdline); -i:user registers for the current user\n"
    "  -n            accepted for compatibility (DllRegisterServer is not called with -i)\n"
    "  -s            print nothing on success\n"
    "  -v            show the layer's debugger output (for example registry script errors)\n"
    "  -h, --help    print this text\n"
    "Exit status: 0 done, 1 the server's call failed, 2 bad usage, 3 the library cannot be\n"
    "loaded or lacks the export.\n"
    "Example: regsvr -i:user \"$PWD/build/release/lib/libzelctl.so\"\n";

namespace {

std::wstring Widen(const std::string& text) {
  std::wstring out;
  std::mbstate_t state{};
  const char* p = text.c_str();
  size_t length = std::mbsrtowcs(nullptr, &p, 0, &state);
  if (length == size_t(-1)) return std::wstring(text.begin(), text.end());
  out.resize(length);
  p = text.c_str();
  state = {};
  std::mbsrtowcs(out.data(), &p, length, &state);
  return out;
}

}  // namespace

const char* DescribeFailure(long hr) {
  struct Known {
    HRESULT hr;
    const char* text;
  };
  static const Known kKnown[] = {
      {HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT), "the registry cannot be read (corrupt hive)"},
      {HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), "access to the registry was denied"},
      {E_ACCESSDENIED, "access denied"},
      {DISP_E_EXCEPTION, "a registry script is malformed (-v shows where)"},
      {HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND), "a registry script is missing"},
      {TYPE_E_CANTLOADLIBRARY, "the library holds no type library"},
      {TYPE_E_REGISTRYACCESS, "the type library could not be (un)registered"},
      {E_OUTOFMEMORY, "out of memory"},
  };
  for (const auto& known : kKnown)
    if (known.hr == HRESULT(hr)) return known.text;
  return "";
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options options;
  bool endOfOptions = false;
  for (const auto& arg : args) {
    if (!endOfOptions && arg == "--") {
      endOfOptions = true;
    } else if (!endOfOptions && (arg == "--help" || arg == "-h")) {
      options.help = true;
      return options;
    } else if (!endOfOptions && arg.size() > 1 && arg[0] == '-') {
      const std::string flag = arg.substr(1);
      if (flag == "u") {
        options.unregister = true;
      } else if (flag == "s") {
        options.silent = true;
      } else if (flag == "v") {
        options.verbose = true;
      } else if (flag == "n") {
        // DllRegisterServer is never called together with DllInstall here.
      } else if (flag == "i") {
        options.install = true;
      } else if (flag.rfind("i:", 0) == 0) {
        options.install = true;
        options.installCommandLine = Widen(flag.substr(2));
      } else {
        error = "unknown option " + arg;
        return std::nullopt;
      }
    } else if (options.library.empty()) {
      options.library = arg;
    } else {
      error = "more than one library given";
      return std::nullopt;
    }
  }
  if (options.library.empty()) {
    error = "no library given";
    return std::nullopt;
  }
  return options;
}

}  // namespace regsvr
