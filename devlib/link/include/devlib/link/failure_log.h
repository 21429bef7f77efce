// The device library's one failure-line routine and where its lines go: every layer writes one
// line per failure exit, never a secret. They have their own switch, apart from the debugger
// output, which carries the texts of the automation server, the relay and the bridge (their
// reasons for refused or failed calls), so that no library line lands between those.
//
// Silent by default. With the environment variable ZEL_DEVLIB_LOG set to a non-empty value
// other than "0", each line goes to stderr. Tests capture the lines with
// Link_SetFailureLogSinkForTesting.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace devlib {

inline constexpr const char* kFailureLogVariable = "ZEL_DEVLIB_LOG";

// Receives every line (with its line break) instead of stderr; nullptr restores the switch.
using FailureLogSink = std::function<void(const std::string& line)>;
void Link_SetFailureLogSinkForTesting(FailureLogSink sink);

// Writes "devlib: <function>: <cause> -> 0x<code>" and returns code, so that an exit reads
// `return Link_Fail(__func__, DEV_ERR_COMM, "SCardConnect 0x%lX", status);`.
std::uint32_t Link_Fail(const char* function, std::uint32_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The same line for a failure that is not the caller's exit (a key skipped by a scan).
void Link_Note(const char* function, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace devlib
