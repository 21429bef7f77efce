// The debugger output: texts a program sends to an attached debugger.
//
// Silent by default. With the environment variable WINLAYER_DEBUG_OUTPUT set to a
// non-empty value other than "0" each text goes to stderr as it stands (a debugger adds no
// line breaks). Tests capture the texts with SetDebugOutputSinkForTesting.
#pragma once

#include <functional>
#include <string>

#include "winlayer/export.h"
#include "winlayer/windef.h"

extern "C" {
WINLAYER_API void OutputDebugStringA(LPCSTR text);
// Converted to the ANSI code page, then sent as OutputDebugStringA does.
WINLAYER_API void OutputDebugStringW(LPCWSTR text);
}

namespace winlayer {

inline constexpr const char* kDebugOutputVariable = "WINLAYER_DEBUG_OUTPUT";

// Receives every text (as bytes) instead of the default sink; nullptr restores the default.
using DebugOutputSink = std::function<void(const std::string& text)>;
WINLAYER_API void SetDebugOutputSinkForTesting(DebugOutputSink sink);

}  // namespace winlayer
