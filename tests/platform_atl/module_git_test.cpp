// The module's global interface table: made once, shared with the process, released at the end.
#include <gtest/gtest.h>

#include "com_owners.h"
#include "winlayer/atl/atl.h"
#include "winlayer/objbase.h"

namespace {

using testsupport::ComPtr;

class CGitTestModule : public CAtlDllModuleT<CGitTestModule> {};

struct Counted : IUnknown {
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = IsEqualGUID(riid, IID_IUnknown) ? this : nullptr;
    if (!*ppv) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++refs); }
  ULONG Release() override { return ULONG(--refs); }
  long refs = 1;
};

TEST(ModuleGitTest, GivesTheProcessTableWithAReference) {
  CGitTestModule module;
  EXPECT_EQ(module.GetGITPtr(nullptr), E_POINTER);
  {
    ComPtr<IGlobalInterfaceTable> first, second;
    ASSERT_EQ(module.GetGITPtr(first.Put()), S_OK);
    ASSERT_EQ(module.GetGITPtr(second.Put()), S_OK);
    ASSERT_NE(first.get(), nullptr);
    EXPECT_EQ(first.get(), second.get());

    // A cookie made through the module's table is good in the table CoCreateInstance gives.
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    ComPtr<IGlobalInterfaceTable> created;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, created.PutVoid()),
              S_OK);
    Counted object;
    DWORD cookie = 0;
    ASSERT_EQ(first->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie), S_OK);
    ComPtr<IUnknown> back;
    EXPECT_EQ(created->GetInterfaceFromGlobal(cookie, IID_IUnknown, back.PutVoid()), S_OK);
    EXPECT_EQ(back.get(), &object);
    back.Reset();
    EXPECT_EQ(created->RevokeInterfaceFromGlobal(cookie), S_OK);
    EXPECT_EQ(object.refs, 1);
  }  // the tables are released inside the apartment
  CoUninitialize();
}

}  // namespace
