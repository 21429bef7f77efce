// How a declaration turns C++ signatures into parameter types.
#include "winlayer/typelib/declare.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "com_owners.h"
#include "winlayer/typelib.h"

namespace {

using namespace winlayer::typelib;

struct ITest : IDispatch {
  virtual HRESULT Mixed(SHORT a, BSTR b, LPSTR c, VARIANT_BOOL d, UINT* e, DOUBLE* f) = 0;
  virtual HRESULT Texts(BSTR* inOut, LPWSTR wide, CHAR* narrowRef) = 0;
};

TEST(DeclareTest, ParameterTypesComeFromTheSignatureOrTheNamedVartype) {
  TypeDecl type = InterfaceBuilder<ITest>(L"ITest", GUID_NULL)
                      .HelpPrefix(L"method ")
                      .Method<&ITest::Mixed>(L"Mixed", In(L"a"), In(L"b"), In(L"c"),
                                             In<VT_BOOL>(L"d"), InOut<VT_UINT>(L"e"), Retval(L"f"))
                      .Method<&ITest::Texts>(L"Texts", InOut(L"inOut"), In<VT_LPWSTR>(L"wide"),
                                             In<VT_I1>(L"narrowRef"))
                      .Build();
  ASSERT_EQ(type.functions.size(), 2u);
  struct Expected {
    VARTYPE vt;
    bool byRef;
    USHORT flags;
  };
  const Expected mixed[] = {{VT_I2, false, PARAMFLAG_FIN},
                            {VT_BSTR, false, PARAMFLAG_FIN},
                            {VT_LPSTR, false, PARAMFLAG_FIN},
                            {VT_BOOL, false, PARAMFLAG_FIN},
                            {VT_UINT, true, PARAMFLAG_FIN | PARAMFLAG_FOUT},
                            {VT_R8, true, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL}};
  const auto& params = type.functions[0].params;
  ASSERT_EQ(params.size(), 6u);
  for (size_t i = 0; i < params.size(); ++i) {
    EXPECT_EQ(params[i].vt, mixed[i].vt) << i;
    EXPECT_EQ(params[i].byRef, mixed[i].byRef) << i;
    EXPECT_EQ(params[i].flags, mixed[i].flags) << i;
  }
  const auto& texts = type.functions[1].params;
  EXPECT_EQ(texts[0].vt, VT_BSTR);
  EXPECT_TRUE(texts[0].byRef);
  EXPECT_EQ(texts[1].vt, VT_LPWSTR);
  EXPECT_FALSE(texts[1].byRef);
  EXPECT_EQ(texts[2].vt, VT_I1);  // a CHAR* named VT_I1 is a by-reference number, not a text
  EXPECT_TRUE(texts[2].byRef);
  EXPECT_EQ(type.functions[0].helpString, L"method Mixed");
  EXPECT_EQ(type.functions[0].vtableSlot, 7);  // after IUnknown's and IDispatch's seven
  EXPECT_EQ(type.functions[1].vtableSlot, 8);
  EXPECT_EQ(type.functions[0].dispid, 1);
  EXPECT_EQ(type.functions[1].dispid, 2);
}

// An implementation whose method throws, called through standard dispatch.
struct IThrowing : IDispatch {
  virtual HRESULT Boom(LONG value) = 0;
};
struct Throwing final : IThrowing {
  HRESULT QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  ULONG AddRef() override { return 1; }
  ULONG Release() override { return 1; }
  HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return E_NOTIMPL;
  }
  HRESULT Boom(LONG) override { throw std::runtime_error("boom"); }
};

TEST(DeclareTest, AMethodThatThrowsFailsTheCallWithoutUnwindingIntoTheCaller) {
  const GUID iid{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  LibraryDecl data = LibraryBuilder(L"ThrowLib", GUID_NULL, 1, 0)
                         .Add(InterfaceBuilder<IThrowing>(L"IThrowing", iid)
                                  .Method<&IThrowing::Boom>(L"Boom", In(L"value"))
                                  .Build())
                         .Build();
  testsupport::ComPtr<ITypeLib> library;
  ASSERT_EQ(CreateTypeLib(data, library.Put()), S_OK);
  testsupport::ComPtr<ITypeInfo> info;
  ASSERT_EQ(library->GetTypeInfoOfGuid(iid, info.Put()), S_OK);
  Throwing object;
  VARIANT arg;
  VariantInit(&arg);
  arg.vt = VT_I4;
  DISPPARAMS params{&arg, nullptr, 1, 0};
  EXCEPINFO excep{};
  EXPECT_EQ(info->Invoke(static_cast<IThrowing*>(&object), 1, DISPATCH_METHOD, &params, nullptr,
                         &excep, nullptr),
            DISP_E_EXCEPTION);
  EXPECT_EQ(excep.scode, E_UNEXPECTED);
}

TEST(DeclareDeathTest, ARetvalThatIsNotLastIsADeclarationError) {
  struct IBad : IDispatch {
    virtual HRESULT Wrong(LONG* out, LONG in) = 0;
  };
  EXPECT_DEATH(InterfaceBuilder<IBad>(L"IBad", GUID_NULL)
                   .Method<&IBad::Wrong>(L"Wrong", Retval(L"out"), In(L"in")),
               "must be the last");
}

TEST(DeclareDeathTest, FunctionsOutOfVtableOrderAreADeclarationError) {
  EXPECT_DEATH(InterfaceBuilder<ITest>(L"ITest", GUID_NULL)
                   .Method<&ITest::Texts>(L"Texts", InOut(L"inOut"), In<VT_LPWSTR>(L"wide"),
                                          In<VT_I1>(L"narrowRef"))
                   .Method<&ITest::Mixed>(L"Mixed", In(L"a"), In(L"b"), In(L"c"), In<VT_BOOL>(L"d"),
                                          InOut<VT_UINT>(L"e"), Retval(L"f")),
               "out of vtable order");
}

}  // namespace
