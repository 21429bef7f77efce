// GUIDs (class, interface and library identifiers) and their registry text form
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#pragma once

#include <cstddef>
#include <cstring>

#include "winlayer/export.h"
#include "winlayer/hresult.h"
#include "winlayer/windef.h"

struct GUID {
  DWORD Data1;
  WORD Data2;
  WORD Data3;
  BYTE Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID is a 16-byte record");
static_assert(offsetof(GUID, Data2) == 4 && offsetof(GUID, Data3) == 6 &&
                  offsetof(GUID, Data4) == 8,
              "GUID field offsets");

using IID = GUID;
using CLSID = GUID;
using LPGUID = GUID*;
using LPIID = IID*;
using LPCLSID = CLSID*;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

using OLECHAR = wchar_t;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool InlineIsEqualGUID(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }
// Orders GUIDs so they can key ordered containers.
inline bool operator<(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) < 0; }

inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
inline constexpr IID IID_NULL = GUID_NULL;
inline constexpr CLSID CLSID_NULL = GUID_NULL;

// Length of the text form with braces, without and with its terminating NUL.
constexpr int kGuidTextLength = 38;
constexpr int CHARS_IN_GUID = 39;

extern "C" {
// Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (hex digits of either case), or looks a
// ProgID up (HKEY_CLASSES_ROOT\<ProgID>\CLSID). CO_E_CLASSSTRING for any other text (the
// CLSID is then CLSID_NULL), E_INVALIDARG for null.
WINLAYER_API HRESULT CLSIDFromString(LPCOLESTR text, LPCLSID clsid);
// Same parse; E_INVALIDARG for a malformed text, as the interface-id form documents.
WINLAYER_API HRESULT IIDFromString(LPCOLESTR text, LPIID iid);
// Writes the braced upper-case text form; returns the characters written including the NUL
// (39), or 0 when cchMax is too small.
WINLAYER_API int StringFromGUID2(REFGUID guid, LPOLESTR text, int cchMax);
}
