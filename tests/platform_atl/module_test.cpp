// The fixture's module object: class factory, lock counts and aggregation.
#include <gtest/gtest.h>

#include <atomic>

#include "fixture_test_support.h"
#include "winlayer/oaidl.h"

namespace {

using comfixture::FixtureModule;
using testsupport::ComPtr;

class ModuleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(module_.loaded());
    ASSERT_EQ(module_.CanUnloadNow(), S_OK);
  }
  FixtureModule module_;
};

TEST_F(ModuleTest, ClassObjectOnlyForTheModulesClass) {
  {
    ComPtr<IClassFactory> factory;
    EXPECT_EQ(module_.GetClassObject(CLSID_ComFixture, IID_IClassFactory, factory.PutVoid()), S_OK);
    ASSERT_NE(factory.get(), nullptr);
  }
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(module_.GetClassObject(IID_IComFixture, IID_IClassFactory, &other),
            CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(module_.GetClassObject(CLSID_ComFixture, IID_IClassFactory, nullptr), E_POINTER);
  EXPECT_EQ(module_.GetClassObject(CLSID_ComFixture, IID_IDispatch, &other), E_NOINTERFACE);
}

TEST_F(ModuleTest, LiveObjectsFactoriesAndLocksKeepTheModule) {
  ComPtr<IDispatch> object;
  ASSERT_EQ(module_.Create(IID_IDispatch, object.PutVoid()), S_OK);
  EXPECT_EQ(module_.ObjectCount(), 1);
  EXPECT_EQ(module_.CanUnloadNow(), S_FALSE);
  ComPtr<IComFixture> typed;
  ASSERT_EQ(object->QueryInterface(IID_IComFixture, typed.PutVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(typed.get()), static_cast<void*>(object.get()));
  object.Reset();
  EXPECT_EQ(module_.CanUnloadNow(), S_FALSE);  // typed still holds it
  typed.Reset();
  EXPECT_EQ(module_.ObjectCount(), 0);
  EXPECT_EQ(module_.CanUnloadNow(), S_OK);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(module_.GetClassObject(CLSID_ComFixture, IID_IClassFactory, factory.PutVoid()), S_OK);
  EXPECT_EQ(module_.CanUnloadNow(), S_FALSE);  // a client holds the factory
  ASSERT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  EXPECT_EQ(module_.CanUnloadNow(), S_FALSE);  // the explicit lock
  ASSERT_EQ(module_.GetClassObject(CLSID_ComFixture, IID_IClassFactory, factory.PutVoid()), S_OK);
  ASSERT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(module_.CanUnloadNow(), S_OK);
}

// A controlling object that counts the references its inner object hands it.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (IsEqualGUID(riid, IID_IUnknown)) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner->QueryInterface(riid, ppv);  // delegate the rest to the aggregate
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }
  std::atomic<ULONG> refs{1};
  IUnknown* inner = nullptr;
};

TEST_F(ModuleTest, AggregatedObjectsDelegateToTheirOuterObject) {
  Outer outer;
  void* wrong = nullptr;
  EXPECT_EQ(module_.Create(IID_IDispatch, &wrong, &outer), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(wrong, nullptr);
  ASSERT_EQ(module_.Create(IID_IUnknown, reinterpret_cast<void**>(&outer.inner), &outer), S_OK);
  EXPECT_EQ(module_.CanUnloadNow(), S_FALSE);
  EXPECT_EQ(outer.refs, 1u);  // the inner unknown's own count is separate

  ComPtr<IComFixture> typed;
  ASSERT_EQ(outer.inner->QueryInterface(IID_IComFixture, typed.PutVoid()), S_OK);
  EXPECT_EQ(outer.refs, 2u);  // the interface's AddRef went to the outer object
  ComPtr<IUnknown> identity;
  ASSERT_EQ(typed->QueryInterface(IID_IUnknown, identity.PutVoid()), S_OK);
  EXPECT_EQ(identity.get(), static_cast<IUnknown*>(&outer));  // identity is the outer object's
  identity.Reset();
  LONG value = 0;
  EXPECT_EQ(typed->get_Value(&value), S_OK);
  typed.Reset();
  EXPECT_EQ(outer.refs, 1u);

  EXPECT_EQ(outer.inner->Release(), 0u);
  EXPECT_EQ(module_.ObjectCount(), 0);
  EXPECT_EQ(module_.CanUnloadNow(), S_OK);
}

}  // namespace
