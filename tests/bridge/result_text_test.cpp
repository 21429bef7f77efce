/*
 * Tests ConvertResult, which turns a VARIANT result into an optional text and a return code. A
 * table covers each result type: integers print in decimal, with unsigned 32- and 64-bit values
 * read as signed, and floats print with six decimals. String types become UTF-8, and null pointers
 * give empty text. Some types succeed without text, while others, and the BYREF and ARRAY flags,
 * give INVOKE_NO_TEXT_RESULT. A second test checks BSTRs with an embedded NUL and characters that
 * take four UTF-8 bytes. Make and With build zeroed VARIANTs, so a row sets only the one field it
 * tests.
 */
#include "result_text.h"

#include <gtest/gtest.h>

#include <cstring>

#include "axcall/plugin_api.h"
#include "com_owners.h"

namespace axcall {
namespace {

// Zeroing the whole union means a VT_BSTR, VT_LPWSTR or VT_LPSTR made with Make alone carries a
// null pointer, which is what the "null" rows rely on.
VARIANT Make(VARTYPE vt) {
  VARIANT v;
  std::memset(&v, 0, sizeof v);
  v.vt = vt;
  return v;
}

// One table row: a label streamed with every expectation so a failing row is named, the input, the
// expected text and the expected code.
struct ResultCase {
  const char* name;
  VARIANT value;
  const char* text;  // nullptr: no text
  int code;
};

// Starts from Make so every byte the setter leaves alone is zero, then lets the lambda fill the
// one union member that matches vt.
template <typename Set>
VARIANT With(VARTYPE vt, Set set) {
  VARIANT v = Make(vt);
  set(v);
  return v;
}

TEST(ConvertResult, EveryResultRow) {
  // Static so the pointers stored in byref stay valid through the loop; narrow already holds UTF-8
  // bytes, and the LPSTR row expects them back unchanged.
  static char narrow[] = "narrow \xc3\xa9";
  static wchar_t wide[] = L"wide \u00e9";
  // Worked values: 0xF0000001 read as signed 32-bit is 4026531841 − 4294967296 = −268435455, and
  // 0xFFFFFFFF gives −1; UINT64_MAX gives −1 the same way, while 2^63−1 still fits and stays
  // positive.
  const ResultCase cases[] = {
      {"I1", With(VT_I1, [](VARIANT& v) { v.cVal = static_cast<CHAR>(-5); }), "-5", INVOKE_OK},
      {"UI1", With(VT_UI1, [](VARIANT& v) { v.bVal = 250; }), "250", INVOKE_OK},
      {"I2", With(VT_I2, [](VARIANT& v) { v.iVal = -32768; }), "-32768", INVOKE_OK},
      {"UI2", With(VT_UI2, [](VARIANT& v) { v.uiVal = 65535; }), "65535", INVOKE_OK},
      {"I4", With(VT_I4, [](VARIANT& v) { v.lVal = -7; }), "-7", INVOKE_OK},
      {"INT", With(VT_INT, [](VARIANT& v) { v.intVal = 123456; }), "123456", INVOKE_OK},
      {"UI4 status", With(VT_UI4, [](VARIANT& v) { v.ulVal = 0xF0000001u; }), "-268435455",
       INVOKE_OK},
      {"UI4 max", With(VT_UI4, [](VARIANT& v) { v.ulVal = 0xFFFFFFFFu; }), "-1", INVOKE_OK},
      {"UINT status", With(VT_UINT, [](VARIANT& v) { v.uintVal = 0xF0000001u; }), "-268435455",
       INVOKE_OK},
      {"UINT small", With(VT_UINT, [](VARIANT& v) { v.uintVal = 42; }), "42", INVOKE_OK},
      {"I8 2^32", With(VT_I8, [](VARIANT& v) { v.llVal = 4294967296LL; }), "4294967296", INVOKE_OK},
      {"I8 min", With(VT_I8, [](VARIANT& v) { v.llVal = INT64_MIN; }), "-9223372036854775808",
       INVOKE_OK},
      {"UI8 max", With(VT_UI8, [](VARIANT& v) { v.ullVal = UINT64_MAX; }), "-1", INVOKE_OK},
      {"UI8 2^63-1", With(VT_UI8, [](VARIANT& v) { v.ullVal = INT64_MAX; }), "9223372036854775807",
       INVOKE_OK},
      {"R4", With(VT_R4, [](VARIANT& v) { v.fltVal = 0.5f; }), "0.500000", INVOKE_OK},
      {"R8", With(VT_R8, [](VARIANT& v) { v.dblVal = 3.14; }), "3.140000", INVOKE_OK},
      {"R8 large", With(VT_R8, [](VARIANT& v) { v.dblVal = 1e20; }), "100000000000000000000.000000",
       INVOKE_OK},
      {"BSTR null", Make(VT_BSTR), "", INVOKE_OK},
      {"LPWSTR", With(VT_LPWSTR, [](VARIANT& v) { v.byref = wide; }), "wide \xc3\xa9", INVOKE_OK},
      {"LPWSTR null", Make(VT_LPWSTR), "", INVOKE_OK},
      {"LPSTR is narrow", With(VT_LPSTR, [](VARIANT& v) { v.byref = narrow; }), narrow, INVOKE_OK},
      {"LPSTR null", Make(VT_LPSTR), "", INVOKE_OK},
      {"CY", Make(VT_CY), nullptr, INVOKE_OK},
      {"DATE", Make(VT_DATE), nullptr, INVOKE_OK},
      {"BOOL", With(VT_BOOL, [](VARIANT& v) { v.boolVal = VARIANT_TRUE; }), nullptr, INVOKE_OK},
      {"EMPTY", Make(VT_EMPTY), nullptr, INVOKE_NO_TEXT_RESULT},
      {"NULL", Make(VT_NULL), nullptr, INVOKE_NO_TEXT_RESULT},
      {"PTR", With(VT_PTR, [](VARIANT& v) { v.byref = wide; }), nullptr, INVOKE_NO_TEXT_RESULT},
      {"DISPATCH", Make(VT_DISPATCH), nullptr, INVOKE_NO_TEXT_RESULT},
      {"ERROR", Make(VT_ERROR), nullptr, INVOKE_NO_TEXT_RESULT},
      {"UNKNOWN", Make(VT_UNKNOWN), nullptr, INVOKE_NO_TEXT_RESULT},
      {"DECIMAL", Make(VT_DECIMAL), nullptr, INVOKE_NO_TEXT_RESULT},
      {"HRESULT", Make(VT_HRESULT), nullptr, INVOKE_NO_TEXT_RESULT},
      {"RECORD", Make(VT_RECORD), nullptr, INVOKE_NO_TEXT_RESULT},
      {"BYREF I4", With(VT_I4 | VT_BYREF, [](VARIANT& v) { v.byref = nullptr; }), nullptr,
       INVOKE_NO_TEXT_RESULT},
      {"ARRAY I4", Make(VT_I4 | VT_ARRAY), nullptr, INVOKE_NO_TEXT_RESULT},
  };
  // ASSERT_TRUE ends the whole test rather than dereference an empty optional on the next line.
  for (const auto& c : cases) {
    const ResultText result = ConvertResult(c.value);
    EXPECT_EQ(result.code, c.code) << c.name;
    if (c.text) {
      ASSERT_TRUE(result.text.has_value()) << c.name;
      EXPECT_EQ(*result.text, c.text) << c.name;
    } else {
      EXPECT_FALSE(result.text.has_value()) << c.name;
    }
  }
}

// SysAllocStringLen keeps all five characters, NUL included, as the next assertion confirms, so
// getting "ab" shows conversion stops at the first NUL instead of using the stored length.
TEST(ConvertResult, BstrTextIsCutAtItsFirstNulAndConvertedToUtf8) {
  const wchar_t chars[] = L"ab\0cd";
  testsupport::Var embeddedNul;
  embeddedNul.vt = VT_BSTR;
  embeddedNul.bstrVal = SysAllocStringLen(chars, 5);
  ASSERT_EQ(SysStringLen(embeddedNul.bstrVal), 5u);
  ResultText result = ConvertResult(embeddedNul);
  EXPECT_EQ(result.code, INVOKE_OK);
  // value_or makes a missing text fail the comparison with a readable value instead of throwing
  // bad_optional_access.
  EXPECT_EQ(result.text.value_or("<none>"), "ab");

  // Four bytes per character in UTF-8: more than two bytes of room per wide character.
  testsupport::Var wide;
  wide.vt = VT_BSTR;
  // Each of the two characters becomes four UTF-8 bytes, so the expected text is eight bytes long.
  wide.bstrVal = SysAllocString(L"\U0001F511\U0001F511");
  result = ConvertResult(wide);
  EXPECT_EQ(result.text.value_or("<none>"), "\xF0\x9F\x94\x91\xF0\x9F\x94\x91");
}

}  // namespace
}  // namespace axcall
