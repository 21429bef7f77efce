/*
 * Formats one line per failure and hands it to a sink installed for tests. Without a sink, it
 * writes to stderr, but only when the environment variable is set. Link_Fail appends the code and
 * returns it unchanged, and Link_Note writes no code.
 */
#include "link_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "devlib/link/failure_log.h"

namespace devlib {
namespace {

std::mutex g_sinkMutex;
FailureLogSink g_sink;  // guarded by g_sinkMutex

bool LogSwitchedOn() {
  const char* value = std::getenv(kFailureLogVariable);
  // Any value other than empty or "0" switches the log on, so "1" and "no" both do.
  return value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0;
}

void Write(const char* function, const char* suffix, const char* format, va_list args) {
  FailureLogSink sink;
  {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    // The sink is copied under the mutex and called outside it, so a sink that installs another
    // sink does not block on the same mutex.
    sink = g_sink;
  }
  if (!sink && !LogSwitchedOn()) return;
  char cause[256];
  // Long causes are cut to 255 characters, and the whole line is cut to 383.
  std::vsnprintf(cause, sizeof cause, format, args);
  char line[384];
  std::snprintf(line, sizeof line, "devlib: %s: %s%s\n", function, cause, suffix);
  if (sink) {
    sink(line);
    return;
  }
  std::fputs(line, stderr);
  std::fflush(stderr);
}

}  // namespace

void Link_SetFailureLogSinkForTesting(FailureLogSink sink) {
  std::lock_guard<std::mutex> lock(g_sinkMutex);
  g_sink = std::move(sink);
}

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
