// The module's global interface table: made once, shared with the process, released at the end.
#include <gtest/gtest.h>

#include "winlayer/atl/atl.h"
#include "winlayer/objbase.h"

namespace {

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
  IGlobalInterfaceTable* first = nullptr;
  IGlobalInterfaceTable* second = nullptr;
  ASSERT_EQ(module.GetGITPtr(&first), S_OK);
  ASSERT_EQ(module.GetGITPtr(&second), S_OK);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);

  // A cookie made through the module's table is good in the table CoCreateInstance gives.
  ASSERT_EQ(CoInitialize(nullptr), S_OK);
  IGlobalInterfaceTable* created = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                             IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&created)),
            S_OK);
  Counted object;
  DWORD cookie = 0;
  ASSERT_EQ(first->RegisterInterfaceInGlobal(&object, IID_IUnknown, &cookie), S_OK);
  IUnknown* back = nullptr;
  EXPECT_EQ(created->GetInterfaceFromGlobal(cookie, IID_IUnknown, reinterpret_cast<void**>(&back)),
            S_OK);
  EXPECT_EQ(back, &object);
  if (back) back->Release();
  EXPECT_EQ(created->RevokeInterfaceFromGlobal(cookie), S_OK);
  EXPECT_EQ(object.refs, 1);
  created->Release();
  first->Release();
  second->Release();
  CoUninitialize();
}

}  // namespace
