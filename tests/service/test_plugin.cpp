// Plug-in libraries for the host's tests. What Invoke does is chosen by the call text:
//   ok-text / ok-none     return 0 with the text "<plugin>:<param>" / with no text
//   fail-text / fail-none return 3 with the text "failed in <plugin>" / with no text
//   special               return 0 with quotes, backslashes, line breaks, a tab, then a NUL
//   bad-utf8              return 0 with bytes that are not UTF-8
//   count                 return 0 with the number of calls since this library was loaded
//   frees                 return 0 with "<Myfree calls> <of them with a null text>"
//   sleep                 sleep Param milliseconds, then return 0 with "slept"
//   large                 return 0 with a text of Param bytes ("x" repeated)
//   throw                 throw a C++ exception out of Invoke, after setting a text
//   myfree-throws         return 0 with "kept"; the Myfree after this call throws
// Myfree overwrites a text with '#' before freeing it (a reply made from the text afterwards
// would show it) and, when ZEL_TEST_PLUGIN_EVENTS names a file, appends "Myfree <text>" (or
// "Myfree (none)") to it, so that a test can record the order of Myfree among its own events.
// Built as several libraries: PLUGIN_NAME names each; WITHOUT_INVOKE / WITHOUT_MYFREE
// leave an export out. With CONSTRUCTOR_MARKER, loading the library runs code at once: it
// appends its name to the file ZEL_TEST_PLUGIN_MARKER names, and ends the process when no
// file is named, so a test sees whether any of its code ran.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

[[maybe_unused]] int g_calls = 0;
int g_frees = 0;
int g_nullFrees = 0;
[[maybe_unused]] bool g_myfreeThrows = false;

[[maybe_unused]] char* Copy(const std::string& text) {
  char* out = static_cast<char*>(std::malloc(text.size() + 1));
  std::memcpy(out, text.data(), text.size());
  out[text.size()] = '\0';
  return out;
}

[[maybe_unused]] void RecordMyfree(const char* text) {
  const char* path = std::getenv("ZEL_TEST_PLUGIN_EVENTS");
  if (path == nullptr || *path == '\0') return;
  if (std::FILE* events = std::fopen(path, "a")) {
    std::fprintf(events, "Myfree %s\n", text != nullptr ? text : "(none)");
    std::fclose(events);
  }
}

}  // namespace

#ifdef CONSTRUCTOR_MARKER
__attribute__((constructor)) static void MarkLoaded() {
  const char* path = std::getenv("ZEL_TEST_PLUGIN_MARKER");
  if (path == nullptr || *path == '\0') std::abort();
  if (std::FILE* marker = std::fopen(path, "a")) {
    std::fprintf(marker, "%s\n", PLUGIN_NAME);
    std::fclose(marker);
  }
}
#endif

#ifndef WITHOUT_INVOKE
extern "C" int Invoke(const char* function, const char* param, char** response) {
  ++g_calls;
  const std::string f = function;
  const std::string name = PLUGIN_NAME;
  if (f == "ok-text") return *response = Copy(name + ":" + param), 0;
  if (f == "ok-none") return 0;
  if (f == "fail-text") return *response = Copy("failed in " + name), 3;
  if (f == "fail-none") return 3;
  if (f == "special") return *response = Copy(std::string("q\"b\\n\nr\rt\t/\x01z\0hidden", 18)), 0;
  if (f == "bad-utf8")
    return *response = Copy(
               "a\xFF"
               "b\xC3"),
           0;
  if (f == "count") return *response = Copy(std::to_string(g_calls)), 0;
  if (f == "frees")
    return *response = Copy(std::to_string(g_frees) + " " + std::to_string(g_nullFrees)), 0;
  if (f == "sleep") {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(param)));
    return *response = Copy("slept"), 0;
  }
  if (f == "large") return *response = Copy(std::string(std::strtoul(param, nullptr, 10), 'x')), 0;
  if (f == "throw") {
    *response = Copy("half-made");
    throw std::runtime_error("plug-in threw");
  }
  if (f == "myfree-throws") return g_myfreeThrows = true, *response = Copy("kept"), 0;
  return 1;
}
#endif

#ifndef WITHOUT_MYFREE
extern "C" int Myfree(char** response) {
  ++g_frees;
  if (*response == nullptr) ++g_nullFrees;
  RecordMyfree(*response);
  if (*response != nullptr) std::memset(*response, '#', std::strlen(*response));
  std::free(*response);
  *response = nullptr;
  if (g_myfreeThrows) {
    g_myfreeThrows = false;
    throw std::runtime_error("Myfree threw");
  }
  return 0;
}
#endif
