// Per-thread last-error value, as every Win32-style call of the layer reports it.
#pragma once

#include "winlayer/export.h"
#include "winlayer/windef.h"

extern "C" {
WINLAYER_API DWORD GetLastError();
WINLAYER_API void SetLastError(DWORD code);
}
