// Locale identifiers and the thread locale.
#pragma once

#include "winlayer/export.h"
#include "winlayer/windef.h"

using LCID = DWORD;
using LANGID = WORD;

#define MAKELANGID(primary, sub) ((static_cast<WORD>(sub) << 10) | static_cast<WORD>(primary))
#define MAKELCID(langid, sortid) \
  (static_cast<DWORD>((static_cast<DWORD>(sortid) << 16) | static_cast<DWORD>(langid)))
#define LANGIDFROMLCID(lcid) (static_cast<WORD>(lcid))

constexpr WORD LANG_NEUTRAL = 0x00;
constexpr WORD LANG_ENGLISH = 0x09;
constexpr WORD SUBLANG_NEUTRAL = 0x00;
constexpr WORD SUBLANG_DEFAULT = 0x01;
constexpr WORD SUBLANG_SYS_DEFAULT = 0x02;
constexpr WORD SORT_DEFAULT = 0x0;

constexpr LCID LOCALE_NEUTRAL = 0x0000;
constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
constexpr LCID LOCALE_INVARIANT = 0x007F;
constexpr LCID LOCALE_EN_US = 0x0409;

extern "C" {
// The locale of the calling thread; LOCALE_USER_DEFAULT until SetThreadLocale changes it.
WINLAYER_API LCID GetThreadLocale();
// Sets the calling thread's locale. Always succeeds here (the value is recorded, not checked
// against a locale database); returns TRUE.
WINLAYER_API BOOL SetThreadLocale(LCID locale);
WINLAYER_API LCID GetUserDefaultLCID();
WINLAYER_API LCID GetSystemDefaultLCID();
}
