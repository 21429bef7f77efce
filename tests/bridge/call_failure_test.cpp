// The words of a failure line: client-chosen text made printable and cut, type names,
// exception records.
#include "call_failure.h"

#include <gtest/gtest.h>

#include "com_scope.h"

namespace axcall {
namespace {

TEST(FailureLine, CallTextIsPrintableAndCut) {
  struct Case {
    std::string function;
    std::string shown;
  };
  const Case cases[] = {
      {"Zel_Open|{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}",
       "Zel_Open|{6B2E91D4-58A7-4C1F-9D3B-E47A0C85F261}"},
      // Line breaks, escapes and format characters cannot forge or reorder a line.
      {"M\n|x\x1b[2J", "M\\x0A|x\\x1B[2J"},
      {"a\\x41", "a\\\\x41"},
      {"\xe2\x80\xae"
       "evil",
       "\\xE2\\x80\\xAEevil"},
      {std::string(500, 'c'), std::string(120, 'c') + "..."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FailureLine(c.function.c_str(), {FailureCause::kNoSuchMethod, "why"}),
              "axcall: " + c.shown + ": why\n");
  }
  EXPECT_EQ(FailureLine(nullptr, {FailureCause::kNoClsid, "why"}), "axcall: : why\n");
}

TEST(FailureLine, WideTextIsPrintableAndCut) {
  EXPECT_EQ(PrintableText(std::wstring_view(L"d\u00e9j\u00e0 \u202e\n"), 100),
            "d\\xE9j\\xE0 \\u202E\\x0A");
  EXPECT_EQ(PrintableText(std::wstring_view(L"abcdef"), 3), "abc...");
}

TEST(FailureLine, TypeNames) {
  EXPECT_EQ(VarTypeName(VT_I4), "VT_I4");
  EXPECT_EQ(VarTypeName(VT_LPWSTR), "VT_LPWSTR");
  EXPECT_EQ(VarTypeName(static_cast<VARTYPE>(VT_BSTR | VT_BYREF)), "VT_BYREF|VT_BSTR");
  EXPECT_EQ(VarTypeName(static_cast<VARTYPE>(VT_UI1 | VT_ARRAY)), "VT_ARRAY|VT_UI1");
  EXPECT_EQ(VarTypeName(15), "type 15");
  EXPECT_EQ(VarTypeName(72), "type 72");
}

TEST(FailureLine, ExceptionRecords) {
  EXCEPINFO empty{};
  EXPECT_EQ(ExceptionText(empty), "");
  EXCEPINFO coded{};
  coded.wCode = 1001;
  EXPECT_EQ(ExceptionText(coded), "exception code 1001");
  ExcepInfoScope full;
  full.get()->scode = E_FAIL;
  full.get()->bstrSource = SysAllocString(L"ZelCtl");
  full.get()->bstrDescription = SysAllocString(L"the key\nis gone");
  EXPECT_EQ(ExceptionText(*full.get()), "exception 0x80004005: ZelCtl: the key\\x0Ais gone");
  EXPECT_EQ(HresultText(REGDB_E_CLASSNOTREG), "0x80040154");
}

}  // namespace
}  // namespace axcall
