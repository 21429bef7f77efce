// The call algorithm against a fake object placed in a private cache: lookup, candidate
// choice, dispatch flags, and the return codes of each path.
#include <gtest/gtest.h>

#include "axcall/plugin_api.h"
#include "fake_dispatch.h"
#include "invoke_call.h"
#include "result_block.h"
#include "temp_root.h"

namespace axcall {
namespace {

using testkit::FakeDispatch;
using testkit::FakeFunction;

constexpr const wchar_t* kClsid = L"{00000000-0000-0000-0000-0000000000F1}";
const std::string kCall = "{00000000-0000-0000-0000-0000000000F1}";

std::string Call(const std::string& method) { return method + "|" + kCall; }

HRESULT ReturnsSeven(DISPPARAMS&, VARIANT* result) {
  result->vt = VT_I4;
  result->lVal = 7;
  return S_OK;
}

class RunCallTest : public ::testing::Test {
 protected:
  FakeDispatch& Use(std::vector<FakeFunction> functions) {
    fake_ = std::make_unique<FakeDispatch>(std::move(functions));
    cache_ = ObjectCache();
    cache_.InsertForTesting(kClsid, fake_.get());
    return *fake_;
  }
  CallResult Run(const std::string& function, const char* param) {
    return RunCall(cache_, function.c_str(), param);
  }

  ObjectCache cache_;
  std::unique_ptr<FakeDispatch> fake_;
};

TEST_F(RunCallTest, EmptyClsidPartIsNoClsidAndCachesNothing) {
  for (const char* function : {"", "Method|", "|"}) {
    const CallResult result = Run(function, "{}");
    EXPECT_EQ(result.code, INVOKE_NO_CLSID) << function;
    EXPECT_FALSE(result.hasText);
  }
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(RunCallTest, RefusedParameterTextComesBeforeAnyCreation) {
  const char* params[] = {"", "[1] x", "[1,]", "\"s\"", "7", "{\"a\":1}", "[\"\xC3\"]"};
  for (const char* param : params) {
    EXPECT_EQ(Run("M|{11111111-2222-3333-4444-555555555555}", param).code, INVOKE_BAD_CALL)
        << param;
    EXPECT_EQ(Run("M|", param).code, INVOKE_BAD_CALL) << param;  // before the CLSID check
  }
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(RunCallTest, CallTextOutsideTheCodePageIsRefusedBeforeAnyCreation) {
  EXPECT_EQ(Run("M\xFF|{11111111-2222-3333-4444-555555555555}", "{}").code, INVOKE_BAD_CALL);
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(RunCallTest, TextsThatCannotBeAClsidAreRefusedWithoutAnEntry) {
  testsupport::ScopedPlatformRoot root;  // no ProgID is registered
  FakeDispatch& fake = Use({{L"Get", {}, INVOKE_FUNC, ReturnsSeven}});
  const std::string huge(1 << 20, 'x');
  for (const std::string& clsid :
       {std::string("Get"), std::string("NoSuch.ProgId"), huge, std::string("{") + huge + "}",
        std::string("00000000-0000-0000-0000-0000000000F1"), kCall + "|x"}) {
    EXPECT_EQ(Run("Get|" + clsid, "{}").code, INVOKE_BAD_CALL) << clsid.substr(0, 40);
  }
  EXPECT_EQ(cache_.size(), 1u) << "only the object placed by the test";
  EXPECT_EQ(Run(Call("Get"), "{}").text, "7") << "the cached object still answers";
  EXPECT_EQ(fake.calls().size(), 1u);
}

TEST_F(RunCallTest, CacheHoldsABoundedNumberOfEntries) {
  testsupport::ScopedPlatformRoot root;  // nothing registered: every creation fails
  ObjectCache cache(3);
  const auto clsid = [](int i) {
    return "{00000000-0000-0000-0000-00000000000" + std::to_string(i) + "}";
  };
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(RunCall(cache, ("M|" + clsid(i)).c_str(), "{}").code, INVOKE_BAD_CALL);
  }
  ASSERT_EQ(cache.size(), 3u);
  // Full: a new text is refused and leaves no entry; the texts cached before still count.
  EXPECT_EQ(cache.GetOrCreate(L"{00000000-0000-0000-0000-000000000004}").lookup,
            ObjectCache::Lookup::kFull);
  EXPECT_EQ(RunCall(cache, ("M|" + clsid(4)).c_str(), "{}").code, INVOKE_BAD_CALL);
  EXPECT_EQ(cache.size(), 3u);
  const auto again = cache.GetOrCreate(L"{00000000-0000-0000-0000-000000000002}");
  EXPECT_EQ(again.lookup, ObjectCache::Lookup::kFound);
  ASSERT_NE(again.object, nullptr);
  EXPECT_EQ(again.object->dispatch(), nullptr) << "the failed creation is remembered";
}

TEST_F(RunCallTest, NullParameterTextCountsAsNoArguments) {
  FakeDispatch& fake = Use({{L"Get", {}, INVOKE_FUNC, ReturnsSeven}});
  const CallResult result = Run(Call("Get"), nullptr);
  EXPECT_EQ(result.code, INVOKE_OK);
  EXPECT_EQ(result.text, "7");
  EXPECT_EQ(fake.calls().size(), 1u);
}

TEST_F(RunCallTest, NameMustMatchExactly) {
  FakeDispatch& fake = Use({{L"Zel_Open", {{VT_UINT}}}});
  for (const char* method : {"zel_open", "Zel_Ope", "Zel_Open ", "Zel_OpenX", ""}) {
    EXPECT_EQ(Run(Call(method), "[0]").code, INVOKE_BAD_CALL) << method;
  }
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_TRUE(fake.BalancedTypeInfo());
}

TEST_F(RunCallTest, EmptyArrayAndEmptyObjectBothCallTheFunctionWithoutParameters) {
  FakeDispatch& fake = Use({{L"One", {{VT_I4}}}, {L"One", {}, INVOKE_FUNC, ReturnsSeven}});
  for (const char* param : {"{}", "[]", " { } "}) {
    const CallResult result = Run(Call("One"), param);
    EXPECT_EQ(result.code, INVOKE_OK) << param;
    EXPECT_EQ(result.text, "7") << param;
  }
  ASSERT_EQ(fake.calls().size(), 3u);
  for (const auto& call : fake.calls()) {
    EXPECT_EQ(call.function, 1u);
    EXPECT_TRUE(call.args.empty());
  }
}

TEST_F(RunCallTest, NoCandidateWithThatManyArgumentsIsAFailureAndCallsNothing) {
  FakeDispatch& fake = Use({{L"One", {{VT_I4}}, INVOKE_FUNC, ReturnsSeven}});
  for (const char* param : {"[1, 2]", "{}"}) {
    const CallResult result = Run(Call("One"), param);
    EXPECT_EQ(result.code, INVOKE_BAD_CALL) << param;
    EXPECT_FALSE(result.hasText);
  }
  EXPECT_TRUE(fake.calls().empty());
}

TEST_F(RunCallTest, CandidatesAreTriedInOrderEachOnce) {
  struct Case {
    const char* name;
    HRESULT first;
    HRESULT second;
    int code;
    std::size_t calls;
  };
  const Case cases[] = {
      {"first succeeds", S_OK, S_OK, INVOKE_OK, 1},
      {"first fails", E_FAIL, S_OK, INVOKE_OK, 2},
      {"S_FALSE is no success", S_FALSE, S_OK, INVOKE_OK, 2},
      {"both fail", E_FAIL, DISP_E_TYPEMISMATCH, INVOKE_BAD_CALL, 2},
  };
  for (const auto& c : cases) {
    auto body = [](HRESULT hr, LONG value) {
      return [hr, value](DISPPARAMS&, VARIANT* result) {
        result->vt = VT_I4;
        result->lVal = value;
        return hr;
      };
    };
    FakeDispatch& fake = Use({{L"Other", {{VT_I4}}},
                              {L"Over", {{VT_I4}}, INVOKE_FUNC, body(c.first, 1)},
                              {L"Over", {{VT_I4}, {VT_I4}}},
                              {L"Over", {{VT_UI4}}, INVOKE_FUNC, body(c.second, 2)}});
    const CallResult result = Run(Call("Over"), "[5]");
    EXPECT_EQ(result.code, c.code) << c.name;
    if (c.code == INVOKE_OK) {
      EXPECT_EQ(result.text, c.calls == 1 ? "1" : "2") << c.name;
    }
    ASSERT_EQ(fake.calls().size(), c.calls) << c.name;
    EXPECT_EQ(fake.calls()[0].function, 1u) << c.name;
    if (c.calls == 2) {
      EXPECT_EQ(fake.calls()[1].function, 3u) << c.name;
    }
  }
}

TEST_F(RunCallTest, CandidateRefusingItsElementIsSkippedUncalled) {
  FakeDispatch& fake = Use({{L"Over", {{VT_BSTR}}, INVOKE_FUNC, ReturnsSeven},
                            {L"Over", {{VT_I4}}, INVOKE_FUNC, ReturnsSeven}});
  EXPECT_EQ(Run(Call("Over"), "[5]").code, INVOKE_OK);
  EXPECT_EQ(Run(Call("Over"), "[\"text\"]").code, INVOKE_OK);
  EXPECT_EQ(Run(Call("Over"), "[true]").code, INVOKE_BAD_CALL);  // both refuse a literal
  ASSERT_EQ(fake.calls().size(), 2u);
  EXPECT_EQ(fake.calls()[0].function, 1u);
  EXPECT_EQ(fake.calls()[1].function, 0u);
}

TEST_F(RunCallTest, PropertyGetAndPutShareTheName) {
  FakeDispatch& fake = Use({{L"Value", {}, INVOKE_PROPERTYGET, ReturnsSeven},
                            {L"Value", {{VT_I4}}, INVOKE_PROPERTYPUT},
                            {L"Ref", {{VT_I4}}, INVOKE_PROPERTYPUTREF}});
  const CallResult get = Run(Call("Value"), "{}");
  EXPECT_EQ(get.code, INVOKE_OK);
  EXPECT_EQ(get.text, "7");
  // A put has no result: the call succeeds but there is no text to give.
  EXPECT_EQ(Run(Call("Value"), "[9]").code, INVOKE_NO_TEXT_RESULT);
  EXPECT_EQ(Run(Call("Ref"), "[3]").code, INVOKE_NO_TEXT_RESULT);

  ASSERT_EQ(fake.calls().size(), 3u);
  const auto& getCall = fake.calls()[0];
  EXPECT_EQ(getCall.flags, DISPATCH_PROPERTYGET);
  EXPECT_TRUE(getCall.named.empty());
  const auto& putCall = fake.calls()[1];
  EXPECT_EQ(putCall.flags, DISPATCH_PROPERTYPUT);
  EXPECT_EQ(putCall.dispid, getCall.dispid);
  EXPECT_EQ(putCall.named, std::vector<DISPID>{DISPID_PROPERTYPUT});
  EXPECT_EQ(putCall.args[0].lVal, 9);
  EXPECT_EQ(fake.calls()[2].flags, DISPATCH_PROPERTYPUTREF);
  EXPECT_EQ(fake.calls()[2].named, std::vector<DISPID>{DISPID_PROPERTYPUT});
}

TEST_F(RunCallTest, CallsUseTheSystemLocaleAndReverseArgumentOrder) {
  FakeDispatch& fake = Use({{L"Three", {{VT_I4}, {VT_UI1}, {VT_I2}}, INVOKE_FUNC, ReturnsSeven}});
  EXPECT_EQ(Run(Call("Three"), "[1, 2, 3]").code, INVOKE_OK);
  ASSERT_EQ(fake.calls().size(), 1u);
  const auto& call = fake.calls()[0];
  EXPECT_EQ(call.lcid, 0x800u);
  EXPECT_EQ(call.flags, DISPATCH_METHOD);
  ASSERT_EQ(call.args.size(), 3u);
  EXPECT_EQ(call.args[0].vt, VT_I2);
  EXPECT_EQ(call.args[0].iVal, 3);
  EXPECT_EQ(call.args[1].vt, VT_UI1);
  EXPECT_EQ(call.args[1].bVal, 2);
  EXPECT_EQ(call.args[2].vt, VT_I4);
  EXPECT_EQ(call.args[2].lVal, 1);
}

TEST_F(RunCallTest, ByReferenceTextReachesTheObjectAndItsWriteBackIsDiscarded) {
  std::wstring seen;
  FakeDispatch& fake = Use({{L"Run",
                             {{VT_UINT}, {VT_BSTR, true}},
                             INVOKE_FUNC,
                             [&seen](DISPPARAMS& params, VARIANT* result) {
                               BSTR* inOut = params.rgvarg[0].pbstrVal;
                               seen = *inOut;
                               SysFreeString(*inOut);
                               *inOut = SysAllocString(L"output the caller never reads");
                               result->vt = VT_UINT;
                               result->uintVal = 0xF0000001u;
                               return S_OK;
                             }}});
  const CallResult result = Run(Call("Run"), "[1, \"input\"]");
  EXPECT_EQ(result.code, INVOKE_OK);
  EXPECT_EQ(result.text, "-268435455");
  EXPECT_EQ(seen, L"input");
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].args[0].vt, VT_BSTR | VT_BYREF);
}

TEST_F(RunCallTest, ResultConversionDecidesTheCode) {
  auto returns = [](VARTYPE vt, const wchar_t* text) {
    return [vt, text](DISPPARAMS&, VARIANT* result) {
      result->vt = vt;
      if (vt == VT_BSTR) result->bstrVal = SysAllocString(text);
      return S_OK;
    };
  };
  Use({{L"Text", {}, INVOKE_FUNC, returns(VT_BSTR, L"h\u00e9")},
       {L"Nothing", {}, INVOKE_FUNC, returns(VT_EMPTY, nullptr)},
       {L"Flag", {}, INVOKE_FUNC, returns(VT_BOOL, nullptr)}});
  CallResult result = Run(Call("Text"), "{}");
  EXPECT_EQ(result.code, INVOKE_OK);
  EXPECT_EQ(result.text, "h\xc3\xa9");
  result = Run(Call("Nothing"), "{}");
  EXPECT_EQ(result.code, INVOKE_NO_TEXT_RESULT);
  EXPECT_FALSE(result.hasText);
  result = Run(Call("Flag"), "{}");
  EXPECT_EQ(result.code, INVOKE_OK);
  EXPECT_FALSE(result.hasText);
}

TEST_F(RunCallTest, ObjectWithoutTypeInformationHasNoFunctions) {
  FakeDispatch& fake = Use({{L"Get", {}, INVOKE_FUNC, ReturnsSeven}});
  fake.set_without_type_info();
  EXPECT_EQ(Run(Call("Get"), "{}").code, INVOKE_BAD_CALL);
  EXPECT_TRUE(fake.calls().empty());
}

// Walking the type information costs more than a call, so a name it lists is looked up
// once; a search that could not read every function, and a name not listed, are not kept.
TEST_F(RunCallTest, FoundNamesAreLookedUpOnceAndIncompleteSearchesAgain) {
  FakeDispatch& fake = Use({{L"Get", {}, INVOKE_FUNC, ReturnsSeven}, {L"Other"}});
  fake.FailFuncDescs(1);
  EXPECT_EQ(Run(Call("Get"), "[]").code, INVOKE_BAD_CALL) << "its description was unreadable";
  EXPECT_EQ(fake.typeInfoRequests(), 1);
  for (int i = 0; i < 3; ++i) {
    const CallResult result = Run(Call("Get"), "[]");
    EXPECT_EQ(result.code, INVOKE_OK);
    EXPECT_EQ(result.text, "7");
  }
  EXPECT_EQ(fake.typeInfoRequests(), 2);
  EXPECT_EQ(fake.nameLookups(), 1);
  EXPECT_EQ(fake.calls().size(), 3u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Run(Call("Missing"), "[]").code, INVOKE_BAD_CALL);
  EXPECT_EQ(fake.typeInfoRequests(), 4);
  EXPECT_TRUE(fake.BalancedTypeInfo());
}

TEST_F(RunCallTest, NothingThrownCrossesTheExportAndNoTextIsLeft) {
  Use({{L"Text",
        {},
        INVOKE_FUNC,
        [](DISPPARAMS&, VARIANT* result) {
          result->vt = VT_BSTR;
          result->bstrVal = SysAllocString(L"abc");
          return S_OK;
        }},
       {L"Throws", {}, INVOKE_FUNC, [](DISPPARAMS&, VARIANT*) -> HRESULT {
          throw std::bad_alloc();
        }}});
  char* response = nullptr;
  EXPECT_EQ(InvokeNoThrow(cache_, Call("Throws").c_str(), "{}", &response), INVOKE_BAD_CALL);
  EXPECT_EQ(response, nullptr);
  EXPECT_EQ(InvokeNoThrow(cache_, Call("Text").c_str(), "{}", &response), INVOKE_OK);
  ASSERT_NE(response, nullptr);
  EXPECT_STREQ(response, "abc");
  FreeResultBlock(response);
  // Without a place to store it, the text is released at once.
  EXPECT_EQ(InvokeNoThrow(cache_, Call("Text").c_str(), "{}", nullptr), INVOKE_OK);
}

}  // namespace
}  // namespace axcall
