#include "link_log.h"

#include <cstdarg>
#include <cstdio>

#include "winlayer/debug_output.h"

namespace devlib {
namespace {

void Write(const char* function, const char* suffix, const char* format, va_list args) {
  char cause[256];
  std::vsnprintf(cause, sizeof cause, format, args);
  char line[384];
  std::snprintf(line, sizeof line, "devlib: %s: %s%s\n", function, cause, suffix);
  OutputDebugStringA(line);
}

}  // namespace

std::uint32_t Link_Fail(const char* function, std::uint32_t code, const char* format, ...) {
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, " -> 0x%08X", static_cast<unsigned>(code));
  va_list args;
  va_start(args, format);
  Write(function, suffix, format, args);
  va_end(args);
  return code;
}

void Link_Note(const char* function, const char* format, ...) {
  va_list args;
  va_start(args, format);
  Write(function, "", format, args);
  va_end(args);
}

}  // namespace devlib
