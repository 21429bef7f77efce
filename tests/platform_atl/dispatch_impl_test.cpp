// IDispatchImpl: the object's IDispatch served from the type library registered by LIBID.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

#include "com_owners.h"
#include "fixture_test_support.h"
#include "subprocess.h"
#include "winlayer/oaidl.h"
#include "winlayer/typelib.h"

namespace {

using comfixture::FixtureModule;
using testsupport::ComPtr;
using testsupport::Var;

class DispatchImplTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.loaded());
    ASSERT_EQ(module_.Create(IID_IDispatch, object_.PutVoid()), S_OK);
  }
  void RegisterLibrary() {
    ComPtr<ITypeLib> library;
    ASSERT_EQ(LoadTypeLib(comfixture::FixturePathW().c_str(), library.Put()), S_OK);
    ASSERT_EQ(RegisterTypeLib(library.get(), comfixture::FixturePathW().c_str(), nullptr), S_OK);
  }

  testsupport::ScopedPlatformRoot root_;
  FixtureModule module_;
  ComPtr<IDispatch> object_;  // released before the module goes
};

// The type information a class once found stays with the class for the life of the process,
// as in ATL, so "no library was ever registered" holds only in a process that has served no
// call yet: the case runs in a fresh run of this test program.
constexpr const char* kFreshProcessVariable = "ZEL_ATL_TEST_FRESH_PROCESS";

TEST_F(DispatchImplTest, WithoutARegisteredLibraryDispatchReportsIt) {
  if (std::getenv(kFreshProcessVariable) == nullptr) {
    testsupport::ScopedEnv fresh(kFreshProcessVariable, "1");
    testsupport::Subprocess child(
        {"/proc/self/exe", "--gtest_filter=DispatchImplTest.WithoutARegisteredLibrary*"});
    std::string output;
    while (const auto line = child.readLine(std::chrono::seconds(30))) output += *line + "\n";
    const auto code = child.wait(std::chrono::seconds(30));
    ASSERT_TRUE(code.has_value()) << "the fresh run did not end";
    EXPECT_EQ(*code, 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    return;
  }
  UINT count = 0;
  ASSERT_EQ(object_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(object_->GetTypeInfo(0, 0, info.Put()), TYPE_E_LIBNOTREGISTERED);
  EXPECT_EQ(info.get(), nullptr);
  LPOLESTR names[] = {const_cast<LPOLESTR>(L"EchoI2")};
  DISPID id = 0;
  EXPECT_EQ(object_->GetIDsOfNames(IID_NULL, names, 1, 0, &id), TYPE_E_LIBNOTREGISTERED);
}

TEST_F(DispatchImplTest, RegisteredLibraryServesNamesAndCalls) {
  RegisterLibrary();
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(object_->GetTypeInfo(1, 0, info.Put()), DISP_E_BADINDEX);
  ASSERT_EQ(object_->GetTypeInfo(0, 0, info.Put()), S_OK);
  TYPEATTR* attr = nullptr;
  ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
  EXPECT_TRUE(IsEqualGUID(attr->guid, IID_IComFixture));
  EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
  info->ReleaseTypeAttr(attr);

  LPOLESTR names[] = {const_cast<LPOLESTR>(L"EchoBstr")};
  DISPID id = 0;
  ASSERT_EQ(object_->GetIDsOfNames(IID_NULL, names, 1, 0x800, &id), S_OK);
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  arg.lVal = 42;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  Var result;
  EXPECT_EQ(object_->Invoke(id, IID_IComFixture, 0x800, DISPATCH_METHOD, &params, &result, nullptr,
                            nullptr),
            DISP_E_UNKNOWNINTERFACE);
  ASSERT_EQ(
      object_->Invoke(id, IID_NULL, 0x800, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
      S_OK);
  ASSERT_EQ(result.vt, VT_BSTR);
  EXPECT_EQ(std::wstring(result.bstrVal), L"42");
  EXPECT_EQ(module_.LastCall(), "EchoBstr(\"42\")");
}

}  // namespace
