// Code pages and conversions between multibyte text and wide characters.
//
// The system ANSI code page and every thread's ANSI code page are those of the charset of
// the user's locale (LC_ALL / LC_CTYPE / LANG of the environment): 65001 for UTF-8,
// 1252 for CP1252, 28591 for ISO-8859-1, 20127 for plain ASCII ("C"), and so on.
#pragma once

#include "winlayer/export.h"
#include "winlayer/windef.h"
#include "winlayer/winerror.h"

using LPBOOL = BOOL*;

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_MACCP = 2;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_SYMBOL = 42;
constexpr UINT CP_UTF7 = 65000;
constexpr UINT CP_UTF8 = 65001;

constexpr DWORD MB_PRECOMPOSED = 0x01;
constexpr DWORD MB_COMPOSITE = 0x02;
constexpr DWORD MB_USEGLYPHCHARS = 0x04;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x08;

constexpr DWORD WC_COMPOSITECHECK = 0x200;
constexpr DWORD WC_DISCARDNS = 0x10;
constexpr DWORD WC_SEPCHARS = 0x20;
constexpr DWORD WC_DEFAULTCHAR = 0x40;
constexpr DWORD WC_ERR_INVALID_CHARS = 0x80;
constexpr DWORD WC_NO_BEST_FIT_CHARS = 0x400;

extern "C" {

WINLAYER_API UINT GetACP();
WINLAYER_API UINT GetOEMCP();
// TRUE when the code page can be converted on this system.
WINLAYER_API BOOL IsValidCodePage(UINT codePage);

// Converts cbMultiByte bytes (-1: up to and including the NUL) to wide characters.
// With cchWideChar 0 returns the characters needed. Returns 0 on failure with the last error
// ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER, ERROR_INVALID_FLAGS or (with
// MB_ERR_INVALID_CHARS) ERROR_NO_UNICODE_TRANSLATION. Without that flag an invalid byte
// sequence becomes U+FFFD.
WINLAYER_API int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR multiByte, int cbMultiByte,
                                     LPWSTR wideChar, int cchWideChar);
// Converts cchWideChar characters (-1: up to and including the NUL) to the code page.
// A character the code page cannot represent becomes defaultChar ("?" when null) and sets
// *usedDefaultChar; for CP_UTF8/CP_UTF7 both must be null (ERROR_INVALID_PARAMETER) and an
// invalid character becomes U+FFFD. With cbMultiByte 0 returns the bytes needed.
WINLAYER_API int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wideChar, int cchWideChar,
                                     LPSTR multiByte, int cbMultiByte, LPCSTR defaultChar,
                                     LPBOOL usedDefaultChar);
}
