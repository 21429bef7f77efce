// Where the library's failure lines go. They have their own switch, apart from the debugger
// output, so that the debugger output carries only the automation server's own texts.
//
// Silent by default. With the environment variable ZEL_DEVLIB_LOG set to a non-empty value
// other than "0", each line goes to stderr. Tests capture the lines with
// Link_SetFailureLogSinkForTesting.
#pragma once

#include <functional>
#include <string>

namespace devlib {

inline constexpr const char* kFailureLogVariable = "ZEL_DEVLIB_LOG";

// Receives every line (with its line break) instead of stderr; nullptr restores the switch.
using FailureLogSink = std::function<void(const std::string& line)>;
void Link_SetFailureLogSinkForTesting(FailureLogSink sink);

}  // namespace devlib
