// OLE Automation data: BSTR, VARTYPE, VARIANT and the functions that manage them.
//
// Every BSTR and VARIANT crosses module boundaries freely: all of them are allocated and
// freed by this one library, so a server may free what a client allocated and vice versa.
#pragma once

#include <cstddef>

#include "winlayer/export.h"
#include "winlayer/guid.h"
#include "winlayer/hresult.h"
#include "winlayer/nls.h"
#include "winlayer/windef.h"

class IUnknown;
class IDispatch;
class IRecordInfo;
struct SAFEARRAY;

using FLOAT = float;
using DOUBLE = double;
using PVOID = void*;
using ULONG_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using SIZE_T = std::size_t;
using LPUNKNOWN = IUnknown*;

// A length-prefixed wide text: a 32-bit byte count stands right before the characters and a
// NUL follows them; the pointer addresses the first character. Null is the empty text.
using BSTR = OLECHAR*;
using LPBSTR = BSTR*;

using VARTYPE = unsigned short;
using VARIANT_BOOL = short;
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// Days since 30 December 1899; the fraction is the time of day.
using DATE = double;

// Currency: a 64-bit integer scaled by 10000.
union CY {
  struct {
    ULONG Lo;
    LONG Hi;
  };
  LONGLONG int64;
};
static_assert(sizeof(CY) == 8, "CY is 8 bytes");

// 96-bit integer with a decimal scale (0..28) and a sign (DECSIGN set for negative).
struct DECIMAL {
  USHORT wReserved;
  union {
    struct {
      BYTE scale;
      BYTE sign;
    };
    USHORT signscale;
  };
  ULONG Hi32;
  union {
    struct {
      ULONG Lo32;
      ULONG Mid32;
    };
    ULONGLONG Lo64;
  };
};
static_assert(sizeof(DECIMAL) == 16, "DECIMAL is 16 bytes");
static_assert(offsetof(DECIMAL, Hi32) == 4 && offsetof(DECIMAL, Lo64) == 8, "DECIMAL layout");
constexpr BYTE DECIMAL_NEG = 0x80;

enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_PTR = 26,
  VT_SAFEARRAY = 27,
  VT_CARRAY = 28,
  VT_USERDEFINED = 29,
  VT_LPSTR = 30,
  VT_LPWSTR = 31,
  VT_RECORD = 36,
  VT_INT_PTR = 37,
  VT_UINT_PTR = 38,
  VT_FILETIME = 64,
  VT_BLOB = 65,
  VT_STREAM = 66,
  VT_STORAGE = 67,
  VT_STREAMED_OBJECT = 68,
  VT_STORED_OBJECT = 69,
  VT_BLOB_OBJECT = 70,
  VT_CF = 71,
  VT_CLSID = 72,
  VT_VERSIONED_STREAM = 73,
  VT_BSTR_BLOB = 0x0fff,
  VT_VECTOR = 0x1000,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_RESERVED = 0x8000,
  VT_ILLEGAL = 0xffff,
  VT_ILLEGALMASKED = 0x0fff,
  VT_TYPEMASK = 0x0fff
};

// The tagged value of Automation. For DECIMAL the whole record overlays the VARIANT, its
// reserved first word being the type tag.
struct VARIANT {
  union {
    struct {
      VARTYPE vt;
      WORD wReserved1;
      WORD wReserved2;
      WORD wReserved3;
      union {
        LONGLONG llVal;
        LONG lVal;
        BYTE bVal;
        SHORT iVal;
        FLOAT fltVal;
        DOUBLE dblVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        CY cyVal;
        DATE date;
        BSTR bstrVal;
        IUnknown* punkVal;
        IDispatch* pdispVal;
        SAFEARRAY* parray;
        BYTE* pbVal;
        SHORT* piVal;
        LONG* plVal;
        LONGLONG* pllVal;
        FLOAT* pfltVal;
        DOUBLE* pdblVal;
        VARIANT_BOOL* pboolVal;
        SCODE* pscode;
        CY* pcyVal;
        DATE* pdate;
        BSTR* pbstrVal;
        IUnknown** ppunkVal;
        IDispatch** ppdispVal;
        SAFEARRAY** pparray;
        VARIANT* pvarVal;
        PVOID byref;
        CHAR cVal;
        USHORT uiVal;
        ULONG ulVal;
        ULONGLONG ullVal;
        INT intVal;
        UINT uintVal;
        DECIMAL* pdecVal;
        CHAR* pcVal;
        USHORT* puiVal;
        ULONG* pulVal;
        ULONGLONG* pullVal;
        INT* pintVal;
        UINT* puintVal;
        struct {
          PVOID pvRecord;
          IRecordInfo* pRecInfo;
        } brecVal;
      };
    };
    DECIMAL decVal;
  };
};
using VARIANTARG = VARIANT;
using LPVARIANT = VARIANT*;
using LPVARIANTARG = VARIANT*;
static_assert(offsetof(VARIANT, vt) == 0, "VARIANT type tag first");
static_assert(offsetof(VARIANT, llVal) == 8, "VARIANT value at offset 8");
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*), "VARIANT is 16 (32-bit) or 24 bytes");

#define V_VT(v) ((v)->vt)
#define V_ISBYREF(v) (V_VT(v) & VT_BYREF)
#define V_ISARRAY(v) (V_VT(v) & VT_ARRAY)
#define V_UI1(v) ((v)->bVal)
#define V_UI1REF(v) ((v)->pbVal)
#define V_I1(v) ((v)->cVal)
#define V_I1REF(v) ((v)->pcVal)
#define V_I2(v) ((v)->iVal)
#define V_I2REF(v) ((v)->piVal)
#define V_UI2(v) ((v)->uiVal)
#define V_UI2REF(v) ((v)->puiVal)
#define V_I4(v) ((v)->lVal)
#define V_I4REF(v) ((v)->plVal)
#define V_UI4(v) ((v)->ulVal)
#define V_UI4REF(v) ((v)->pulVal)
#define V_I8(v) ((v)->llVal)
#define V_I8REF(v) ((v)->pllVal)
#define V_UI8(v) ((v)->ullVal)
#define V_UI8REF(v) ((v)->pullVal)
#define V_INT(v) ((v)->intVal)
#define V_INTREF(v) ((v)->pintVal)
#define V_UINT(v) ((v)->uintVal)
#define V_UINTREF(v) ((v)->puintVal)
#define V_R4(v) ((v)->fltVal)
#define V_R4REF(v) ((v)->pfltVal)
#define V_R8(v) ((v)->dblVal)
#define V_R8REF(v) ((v)->pdblVal)
#define V_BOOL(v) ((v)->boolVal)
#define V_BOOLREF(v) ((v)->pboolVal)
#define V_ERROR(v) ((v)->scode)
#define V_ERRORREF(v) ((v)->pscode)
#define V_CY(v) ((v)->cyVal)
#define V_CYREF(v) ((v)->pcyVal)
#define V_DATE(v) ((v)->date)
#define V_DATEREF(v) ((v)->pdate)
#define V_BSTR(v) ((v)->bstrVal)
#define V_BSTRREF(v) ((v)->pbstrVal)
#define V_UNKNOWN(v) ((v)->punkVal)
#define V_UNKNOWNREF(v) ((v)->ppunkVal)
#define V_DISPATCH(v) ((v)->pdispVal)
#define V_DISPATCHREF(v) ((v)->ppdispVal)
#define V_VARIANTREF(v) ((v)->pvarVal)
#define V_DECIMAL(v) ((v)->decVal)
#define V_DECIMALREF(v) ((v)->pdecVal)
#define V_BYREF(v) ((v)->byref)
#define V_ARRAY(v) ((v)->parray)

// VariantChangeType(Ex) flags.
constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
constexpr USHORT VARIANT_ALPHABOOL = 0x02;
constexpr USHORT VARIANT_NOUSEROVERRIDE = 0x04;
constexpr USHORT VARIANT_LOCALBOOL = 0x10;

extern "C" {

// BSTR: every function accepts a null BSTR as the empty text.
// A new BSTR holding the NUL-terminated text; nullptr for a null text or no memory.
WINLAYER_API BSTR SysAllocString(const OLECHAR* text);
// A new BSTR of len characters copied from text (which may hold NULs), or left zero when
// text is null. nullptr when out of memory.
WINLAYER_API BSTR SysAllocStringLen(const OLECHAR* text, UINT len);
// A new BSTR of len bytes (rounded up to whole characters for the NUL) copied from bytes.
WINLAYER_API BSTR SysAllocStringByteLen(LPCSTR bytes, UINT len);
// Replaces *bstr with a copy of text; FALSE when out of memory (then *bstr is unchanged).
WINLAYER_API INT SysReAllocString(BSTR* bstr, const OLECHAR* text);
WINLAYER_API INT SysReAllocStringLen(BSTR* bstr, const OLECHAR* text, UINT len);
WINLAYER_API void SysFreeString(BSTR bstr);
// Length in characters (from the prefix, so embedded NULs count); 0 for null.
WINLAYER_API UINT SysStringLen(BSTR bstr);
WINLAYER_API UINT SysStringByteLen(BSTR bstr);

// VARIANT
WINLAYER_API void VariantInit(VARIANTARG* v);
// Frees what v owns (BSTR, interface reference, array) unless it is VT_BYREF, and sets
// VT_EMPTY. DISP_E_BADVARTYPE for an unknown type (v is left untouched).
WINLAYER_API HRESULT VariantClear(VARIANTARG* v);
// Deep copy: clears dest first; BSTRs are duplicated, interfaces AddRef'd. A VT_BYREF
// source is copied as the same reference.
WINLAYER_API HRESULT VariantCopy(VARIANTARG* dest, const VARIANTARG* src);
// Like VariantCopy, but a VT_BYREF source is dereferenced into a value copy.
WINLAYER_API HRESULT VariantCopyInd(VARIANT* dest, const VARIANTARG* src);
// Converts src (dereferenced when VT_BYREF) to type vt into dest; dest may equal src.
// DISP_E_TYPEMISMATCH when no conversion exists (or a text is not a number),
// DISP_E_OVERFLOW when the value does not fit, DISP_E_BADVARTYPE for an invalid type.
// On failure dest is left unchanged.
WINLAYER_API HRESULT VariantChangeType(VARIANTARG* dest, const VARIANTARG* src, USHORT flags,
                                       VARTYPE vt);
WINLAYER_API HRESULT VariantChangeTypeEx(VARIANTARG* dest, const VARIANTARG* src, LCID lcid,
                                         USHORT flags, VARTYPE vt);
}
