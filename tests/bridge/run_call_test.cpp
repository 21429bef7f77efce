// The call algorithm against a fake object placed in a private cache: lookup, candidate
// choice, dispatch flags, and the return codes of each path.
#include <gtest/gtest.h>

#include "axcall/plugin_api.h"
#include "fake_dispatch.h"
#include "invoke_call.h"
#include "result_block.h"
#include "temp_root.h"
#include "winlayer/debug_output.h"

namespace axcall {
namespace {

using testkit::FakeDispatch;
using testkit::FakeFunction;

// The fake is inserted under this braced CLSID, and kCall is the same text in narrow form, so call
// texts built by Call find the cached fake without creating any class.
constexpr const wchar_t* kClsid = L"{00000000-0000-0000-0000-0000000000F1}";
const std::string kCall = "{00000000-0000-0000-0000-0000000000F1}";

// For example, Call("Get") gives "Get|{00000000-0000-0000-0000-0000000000F1}".
std::string Call(const std::string& method) { return method + "|" + kCall; }

// A successful call to a function with this body yields the text "7".
HRESULT ReturnsSeven(DISPPARAMS&, VARIANT* result) {
  result->vt = VT_I4;
  result->lVal = 7;
  return S_OK;
}

class RunCallTest : public ::testing::Test {
 protected:
  // Returns the fake by reference so a test can read its recorded calls after running.
  FakeDispatch& Use(std::vector<FakeFunction> functions) {
    cache_ = ObjectCache();  // releases the fake of the last use while it still exists
    fake_ = std::make_unique<FakeDispatch>(std::move(functions));
    cache_.InsertForTesting(kClsid, fake_.get());
    return *fake_;
  }
  CallResult Run(const std::string& function, const char* param) {
    return RunCall(cache_, function.c_str(), param);
  }
  // A failed call: its code, its cause, and a detail that holds `words`.
  void ExpectFailure(const std::string& function, const char* param, int code, FailureCause cause,
                     const std::string& words) {
    const CallResult result = Run(function, param);
    EXPECT_EQ(result.code, code) << function << " " << (param ? param : "(null)");
    EXPECT_EQ(result.failure.cause, cause) << function << " " << (param ? param : "(null)");
    // A substring check, so a case names only the part of the detail it cares about; on mismatch
    // the full detail is printed.
    EXPECT_NE(result.failure.detail.find(words), std::string::npos)
        << result.failure.detail << " lacks " << words;
    // A failed call never carries text.
    EXPECT_FALSE(result.hasText);
  }

  std::unique_ptr<FakeDispatch> fake_;  // outlives the cache, which releases it
  // Declared after fake_, so it is destroyed first, and its release of the fake happens while the
  // fake still exists.
  ObjectCache cache_;
};

// None of these texts has anything after a '|', and the empty cache shows that no entry was made
// for them.
TEST_F(RunCallTest, EmptyClsidPartIsNoClsidAndCachesNothing) {
  for (const char* function : {"", "Method|", "|"}) {
    ExpectFailure(function, "{}", INVOKE_NO_CLSID, FailureCause::kNoClsid, "no CLSID part");
  }
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(RunCallTest, RefusedParameterTextComesBeforeAnyCreation) {
  struct Case {
    const char* param;
    FailureCause cause;
    const char* words;
  };
  // Parse offsets count from 0: in "[1] x" offset 4 is the 'x', and in "[1,]" offset 3 is the ']'.
  // A lone lead byte makes the string in element 2 unreadable, and elements are counted from 1.
  const Case cases[] = {
      {"", FailureCause::kParamNotJson, "document is empty. (at offset 0)"},
      {"[1] x", FailureCause::kParamNotJson, "not be followed by other values. (at offset 4)"},
      {"[1,]", FailureCause::kParamNotJson, "(at offset 3)"},
      {"\"s\"", FailureCause::kParamNotArray, "Param is a string, not a JSON array"},
      {"7", FailureCause::kParamNotArray, "Param is an integer"},
      {"{\"a\":1}", FailureCause::kParamNotArray, "Param is an object"},
      {"[1, \"\xC3\"]", FailureCause::kParamTextUnreadable, "element 2 is a string outside"},
  };
  for (const Case& c : cases) {
    // The same refusal comes with a well-formed CLSID and with an empty one, so the parameter text
    // is checked before the CLSID and before anything is created.
    ExpectFailure("M|{11111111-2222-3333-4444-555555555555}", c.param, INVOKE_BAD_CALL, c.cause,
                  c.words);
    // Before the CLSID check.
    ExpectFailure("M|", c.param, INVOKE_BAD_CALL, c.cause, c.words);
  }
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(RunCallTest, CallTextOutsideTheCodePageIsRefusedBeforeAnyCreation) {
  // The 0xFF byte in the method name cannot be read in the code page, so the call is refused
  // before lookup.
  ExpectFailure("M\xFF|{11111111-2222-3333-4444-555555555555}", "{}", INVOKE_BAD_CALL,
                FailureCause::kCallTextUnreadable, "code page");
  EXPECT_EQ(cache_.size(), 0u);
}

TEST_F(RunCallTest, TextsThatNameNoClassAreRefusedWithoutAnEntry) {
  testsupport::ScopedPlatformRoot root;  // nothing is registered
  FakeDispatch& fake = Use({{L"Get", {}, INVOKE_FUNC, ReturnsSeven}});
  // A 1 MiB text, tried bare and in braces, must also be refused as not a CLSID.
  const std::string huge(1 << 20, 'x');
  for (const std::string& clsid :
       {std::string("Get"), std::string("NoSuch.ProgId"), huge, std::string("{") + huge + "}",
        std::string("00000000-0000-0000-0000-0000000000F1"), kCall + "|x"}) {
    ExpectFailure("Get|" + clsid, "{}", INVOKE_BAD_CALL, FailureCause::kNotAClsid,
                  "neither a CLSID in braces nor a registered ProgID");
  }
  // Well-formed, but no class: as many as a page cares to send, and none takes a slot.
  for (int i = 0; i < 200; ++i) {
    char clsid[64];
    // %012X gives twelve hex digits; for example, i = 0 gives
    // "{00000000-0000-0000-0000-000000000100}", and no value in this loop equals the fake's ...F1.
    std::snprintf(clsid, sizeof clsid, "{00000000-0000-0000-0000-%012X}", 0x100 + i);
    ExpectFailure(std::string("Get|") + clsid, "{}", INVOKE_BAD_CALL,
                  FailureCause::kClassNotRegistered, "not registered");
  }
  EXPECT_EQ(cache_.size(), 1u) << "only the object placed by the test";
  // After 200 refusals the cache still holds only the fake, and it still answers.
  EXPECT_EQ(Run(Call("Get"), "{}").text, "7") << "the cached object still answers";
  // Only the call just above reached the fake.
  EXPECT_EQ(fake.calls().size(), 1u);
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
  // Matching is case-sensitive, with no prefix, trailing-space or empty-name match.
  for (const char* method : {"zel_open", "Zel_Ope", "Zel_Open ", "Zel_OpenX", ""}) {
    ExpectFailure(Call(method), "[0]", INVOKE_BAD_CALL, FailureCause::kNoSuchMethod,
                  "no method of that name");
  }
  EXPECT_TRUE(fake.calls().empty());
  EXPECT_TRUE(fake.BalancedTypeInfo());
}

TEST_F(RunCallTest, EmptyArrayAndEmptyObjectBothCallTheFunctionWithoutParameters) {
  // Candidate 0 takes one VT_I4 and candidate 1 takes none; "{}", "[]" and whitespace-padded "{ }"
  // all count as zero arguments, so candidate 1 is called each time.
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
  FakeDispatch& fake = Use({{L"One", {{VT_I4}}, INVOKE_FUNC, ReturnsSeven},
                            {L"One", {{VT_I4}, {VT_I4}, {VT_I4}}, INVOKE_FUNC, ReturnsSeven}});
  // The detail lists the parameter counts that the candidates do take, here 1 and 3.
  ExpectFailure(Call("One"), "[1, 2]", INVOKE_BAD_CALL, FailureCause::kNoMethodWithThatCount,
                "no method of that name takes 2 parameters; they take 1, 3");
  ExpectFailure(Call("One"), "{}", INVOKE_BAD_CALL, FailureCause::kNoMethodWithThatCount,
                "takes 0 parameters");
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
  // The last failure is the one told.
  const std::string bothFail =
      "each of 2 methods of that name failed; the last: the call "
      "returned 0x80020005";
  for (const auto& c : cases) {
    // Each body returns its HRESULT after setting a value, so the text tells which candidate
    // answered: "1" for the first and "2" for the second.
    auto body = [](HRESULT hr, LONG value) {
      return [hr, value](DISPPARAMS&, VARIANT* result) {
        result->vt = VT_I4;
        result->lVal = value;
        return hr;
      };
    };
    // For "[5]" only indexes 1 and 3 take one parameter; index 0 has another name, and index 2
    // takes two parameters, so neither is called.
    FakeDispatch& fake = Use({{L"Other", {{VT_I4}}},
                              {L"Over", {{VT_I4}}, INVOKE_FUNC, body(c.first, 1)},
                              {L"Over", {{VT_I4}, {VT_I4}}},
                              {L"Over", {{VT_UI4}}, INVOKE_FUNC, body(c.second, 2)}});
    // S_FALSE counts as failure, so the call moves on to the next candidate; when both fail, the
    // detail reports the last HRESULT, DISP_E_TYPEMISMATCH, 0x80020005.
    const CallResult result = Run(Call("Over"), "[5]");
    EXPECT_EQ(result.code, c.code) << c.name;
    if (c.code == INVOKE_OK) {
      EXPECT_EQ(result.text, c.calls == 1 ? "1" : "2") << c.name;
      EXPECT_EQ(result.failure.cause, FailureCause::kNone) << c.name;
    } else {
      EXPECT_EQ(result.failure.cause, FailureCause::kCallFailed) << c.name;
      EXPECT_EQ(result.failure.detail, bothFail) << c.name;
    }
    ASSERT_EQ(fake.calls().size(), c.calls) << c.name;
    EXPECT_EQ(fake.calls()[0].function, 1u) << c.name;
    if (c.calls == 2) {
      EXPECT_EQ(fake.calls()[1].function, 3u) << c.name;
    }
  }
}

TEST_F(RunCallTest, CandidateRefusingItsElementIsSkippedUncalled) {
  // Candidates are tried in table order: "[5]" does not convert to VT_BSTR, so index 1 is called;
  // the text converts, so index 0 is called.
  FakeDispatch& fake = Use({{L"Over", {{VT_BSTR}}, INVOKE_FUNC, ReturnsSeven},
                            {L"Over", {{VT_I4}}, INVOKE_FUNC, ReturnsSeven}});
  EXPECT_EQ(Run(Call("Over"), "[5]").code, INVOKE_OK);
  EXPECT_EQ(Run(Call("Over"), "[\"text\"]").code, INVOKE_OK);
  // Both refuse a literal; the last one's refusal is told.
  ExpectFailure(Call("Over"), "[true]", INVOKE_BAD_CALL, FailureCause::kArgumentNotConverted,
                "the last: argument 1 (true) does not convert to VT_I4");
  ASSERT_EQ(fake.calls().size(), 2u);
  EXPECT_EQ(fake.calls()[0].function, 1u);
  EXPECT_EQ(fake.calls()[1].function, 0u);
}

TEST_F(RunCallTest, PropertyGetAndPutShareTheName) {
  // "{}" selects the parameterless get, while "[9]" and "[3]" select the one-parameter put and
  // putref.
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
  // The get and the put share one DISPID because they share the name.
  EXPECT_EQ(putCall.dispid, getCall.dispid);
  // IDispatch::Invoke requires property puts to name their value argument DISPID_PROPERTYPUT, so
  // putref carries it too.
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
  // 0x800 is LOCALE_SYSTEM_DEFAULT.
  EXPECT_EQ(call.lcid, 0x800u);
  EXPECT_EQ(call.flags, DISPATCH_METHOD);
  ASSERT_EQ(call.args.size(), 3u);
  // rgvarg holds the arguments last first, as IDispatch::Invoke expects: "[1, 2, 3]" puts 3 as
  // VT_I2 at index 0 and 1 as VT_I4 at index 2, each converted to its parameter's declared type.
  EXPECT_EQ(call.args[0].vt, VT_I2);
  EXPECT_EQ(call.args[0].iVal, 3);
  EXPECT_EQ(call.args[1].vt, VT_UI1);
  EXPECT_EQ(call.args[1].bVal, 2);
  EXPECT_EQ(call.args[2].vt, VT_I4);
  EXPECT_EQ(call.args[2].lVal, 1);
}

TEST_F(RunCallTest, ByReferenceTextReachesTheObjectAndItsWriteBackIsDiscarded) {
  std::wstring seen;
  // The true flag makes the BSTR parameter by-reference, as the VT_BSTR | VT_BYREF check below
  // confirms; rgvarg[0] is that last parameter.
  FakeDispatch& fake = Use({{L"Run",
                             {{VT_UINT}, {VT_BSTR, true}},
                             INVOKE_FUNC,
                             [&seen](DISPPARAMS& params, VARIANT* result) {
                               BSTR* inOut = params.rgvarg[0].pbstrVal;
                               seen = *inOut;
                               // The body frees and replaces the string, as a by-reference callee
                               // may; the text still comes only from the return value.
                               SysFreeString(*inOut);
                               *inOut = SysAllocString(L"output the caller never reads");
                               result->vt = VT_UINT;
                               result->uintVal = 0xF0000001u;
                               return S_OK;
                             }}});
  const CallResult result = Run(Call("Run"), "[1, \"input\"]");
  EXPECT_EQ(result.code, INVOKE_OK);
  // The VT_UINT result reads as signed: 0xF0000001 gives −268435455.
  EXPECT_EQ(result.text, "-268435455");
  EXPECT_EQ(seen, L"input");
  ASSERT_EQ(fake.calls().size(), 1u);
  EXPECT_EQ(fake.calls()[0].args[0].vt, VT_BSTR | VT_BYREF);
}

TEST_F(RunCallTest, ResultConversionDecidesTheCode) {
  // Only VT_BSTR gets a value; other types are returned with just their vt set.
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
  ExpectFailure(Call("Nothing"), "{}", INVOKE_NO_TEXT_RESULT, FailureCause::kNoTextResult,
                "the call succeeded, but its result (VT_EMPTY) has no text form");
  // VT_BOOL succeeds with INVOKE_OK but no text, matching its row in ConvertResult, while VT_EMPTY
  // above gives INVOKE_NO_TEXT_RESULT.
  result = Run(Call("Flag"), "{}");
  EXPECT_EQ(result.code, INVOKE_OK);
  EXPECT_FALSE(result.hasText);
}

TEST_F(RunCallTest, ObjectWithoutTypeInformationHasNoFunctions) {
  FakeDispatch& fake = Use({{L"Get", {}, INVOKE_FUNC, ReturnsSeven}});
  // With no type information, no candidate can be found, so the call is refused and nothing is
  // invoked.
  fake.set_without_type_info();
  EXPECT_EQ(Run(Call("Get"), "{}").code, INVOKE_BAD_CALL);
  EXPECT_TRUE(fake.calls().empty());
}

// Walking the type information costs more than a call, so a name it lists is looked up
// once; a search that could not read every function, and a name not listed, are not kept.
TEST_F(RunCallTest, FoundNamesAreLookedUpOnceAndIncompleteSearchesAgain) {
  FakeDispatch& fake = Use({{L"Get", {}, INVOKE_FUNC, ReturnsSeven}, {L"Other"}});
  // Only the first search meets an unreadable description; later searches read every function, as
  // the successful calls below show.
  fake.FailFuncDescs(1);
  EXPECT_EQ(Run(Call("Get"), "[]").code, INVOKE_BAD_CALL) << "its description was unreadable";
  EXPECT_EQ(fake.typeInfoRequests(), 1);
  for (int i = 0; i < 3; ++i) {
    const CallResult result = Run(Call("Get"), "[]");
    EXPECT_EQ(result.code, INVOKE_OK);
    EXPECT_EQ(result.text, "7");
  }
  // The second search was complete, so its result is kept: three calls cost one more
  // type-information request.
  EXPECT_EQ(fake.typeInfoRequests(), 2);
  EXPECT_EQ(fake.nameLookups(), 1);
  EXPECT_EQ(fake.calls().size(), 3u);
  for (int i = 0; i < 2; ++i) EXPECT_EQ(Run(Call("Missing"), "[]").code, INVOKE_BAD_CALL);
  // A name that is not listed is searched again each time: 2 + 2 = 4 requests.
  EXPECT_EQ(fake.typeInfoRequests(), 4);
  EXPECT_TRUE(fake.BalancedTypeInfo());
}

// The client sees only "function faild."; the debug channel says why, once per failed call.
TEST_F(RunCallTest, EveryFailedCallWritesOneLineOnTheDebugChannel) {
  std::vector<std::string> lines;
  // Captures each debug line; the sink is reset below so that later tests write normally.
  winlayer::SetDebugOutputSinkForTesting(
      [&lines](const std::string& text) { lines.push_back(text); });
  Use({{L"Get", {}, INVOKE_FUNC, ReturnsSeven}, {L"Nothing"}});
  struct Case {
    std::string function;
    const char* param;
    int code;
  };
  // Five calls give four lines: the successful call writes none, and the object argument fails
  // like "[1]" because Get takes no parameters.
  const Case cases[] = {
      {Call("Get"), "{}", INVOKE_OK},
      {Call("Get"), "[1]", INVOKE_BAD_CALL},
      {Call("Nothing"), "{}", INVOKE_NO_TEXT_RESULT},
      {"Get|", "{}", INVOKE_NO_CLSID},
      {Call("Get"), "[{\"pin\": \"1234\"}]", INVOKE_BAD_CALL},
  };
  for (const Case& c : cases) {
    char* response = nullptr;
    EXPECT_EQ(InvokeNoThrow(cache_, c.function.c_str(), c.param, &response), c.code);
    FreeResultBlock(response);
  }
  winlayer::SetDebugOutputSinkForTesting(nullptr);
  const std::vector<std::string> expected = {
      "axcall: Get|" + kCall + ": no method of that name takes 1 parameter; they take 0\n",
      "axcall: Nothing|" + kCall +
          ": the call succeeded, but its result (VT_EMPTY) has no text "
          "form\n",
      "axcall: Get|: the call text has no CLSID part\n",
      // An argument's value is never written.
      "axcall: Get|" + kCall + ": no method of that name takes 1 parameter; they take 0\n",
  };
  EXPECT_EQ(lines, expected);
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
  std::string line;
  winlayer::SetDebugOutputSinkForTesting([&line](const std::string& text) { line += text; });
  char* response = nullptr;
  // The thrown bad_alloc is caught inside InvokeNoThrow, reported as INVOKE_BAD_CALL with a
  // "memory ran out" line, and the response is left null.
  EXPECT_EQ(InvokeNoThrow(cache_, Call("Throws").c_str(), "{}", &response), INVOKE_BAD_CALL);
  winlayer::SetDebugOutputSinkForTesting(nullptr);
  EXPECT_EQ(response, nullptr);
  EXPECT_EQ(line, "axcall: Throws|" + kCall + ": memory ran out\n");
  // On success the response holds the text as a C string, which FreeResultBlock releases.
  EXPECT_EQ(InvokeNoThrow(cache_, Call("Text").c_str(), "{}", &response), INVOKE_OK);
  ASSERT_NE(response, nullptr);
  EXPECT_STREQ(response, "abc");
  FreeResultBlock(response);
  // Without a place to store it, the text is released at once.
  EXPECT_EQ(InvokeNoThrow(cache_, Call("Text").c_str(), "{}", nullptr), INVOKE_OK);
}

}  // namespace
}  // namespace axcall
