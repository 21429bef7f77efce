// Helpers shared by the type-library tests: fixture lookups (the COM owners are the test kit's).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com_owners.h"
#include "fixture_test_support.h"
#include "winlayer/oaidl.h"
#include "winlayer/typelib.h"

namespace typelibtest {

using testsupport::ComPtr;
using testsupport::Var;

inline std::wstring Text(BSTR text) { return text ? std::wstring(text, SysStringLen(text)) : L""; }

// The fixture's dispatch-view type information, from its own file.
inline void LoadFixtureTypeInfo(ComPtr<ITypeLib>& library, ComPtr<ITypeInfo>& info) {
  ASSERT_EQ(LoadTypeLib(comfixture::FixturePathW().c_str(), library.Put()), S_OK);
  ASSERT_EQ(library->GetTypeInfoOfGuid(IID_IComFixture, info.Put()), S_OK);
}

inline MEMBERID DispidOf(ITypeInfo* info, const wchar_t* name) {
  LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
  MEMBERID id = DISPID_UNKNOWN;
  EXPECT_EQ(info->GetIDsOfNames(names, 1, &id), S_OK) << std::string(name, name + wcslen(name));
  return id;
}

}  // namespace typelibtest
