// Why a call of the link layer failed, one line per failure exit on the library's own failure
// log (failure_log.h: silent unless switched on, never a secret, never the debugger output).
#pragma once

#include <cstdint>

namespace devlib {

// Writes "devlib: <function>: <cause> -> 0x<code>" and returns code, so that an exit reads
// `return Link_Fail(__func__, DEV_ERR_COMM, "SCardConnect 0x%lX", status);`.
std::uint32_t Link_Fail(const char* function, std::uint32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The same line for a failure that is not the caller's exit (a key skipped by a scan).
void Link_Note(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace devlib
