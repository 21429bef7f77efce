// The built plug-in against the fixture COM server, registered in a private registry root
// and reached through CoCreateInstance and standard dispatch, as any Automation object is.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "axcall_plugin.h"
#include "winlayer/debug_output.h"

namespace axcall {
namespace {

using testkit::Code;
using testkit::FixtureCall;
using testkit::Outcome;
using testkit::PluginLibrary;
using testkit::RegisteredFixture;
using testkit::Text;

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

struct CallCase {
  std::string function;
  const char* param;
  Outcome expected;
  std::string calls;  // what reached the object
};

class FixtureCallTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fixture_.loaded()) << dlerror();
    ASSERT_NE(plugin_.invoke(), nullptr) << dlerror();
  }
  void Register() { ASSERT_EQ(fixture_.Register(), S_OK); }
  Outcome Call(const std::string& function, const char* param) {
    return plugin_.Call(function, param);
  }
  // Each case with a fresh call log: its outcome and what reached the object.
  void ExpectTable(const std::vector<CallCase>& cases) {
    for (const auto& c : cases) {
      fixture_.ResetCalls();
      EXPECT_EQ(Call(c.function, c.param), c.expected)
          << c.function << " " << (c.param ? c.param : "(null)");
      EXPECT_EQ(fixture_.Calls(), c.calls) << c.function << " " << (c.param ? c.param : "(null)");
    }
  }

  testsupport::ScopedPlatformRoot root_;
  RegisteredFixture fixture_;
  PluginLibrary plugin_;
};

TEST_F(FixtureCallTest, CallTextForms) {
  Register();
  const std::string clsid = kComFixtureClsidText;
  const std::string bare = clsid.substr(1, clsid.size() - 2);
  ExpectTable({
      {"EchoI4|" + clsid, "[7]", Text("7"), "EchoI4(7)"},
      {"EchoI4|" + Lower(clsid), "[8]", Text("8"), "EchoI4(8)"},     // hex digits of either case
      {"EchoI4", "[7]", Code(INVOKE_BAD_CALL), ""},                  // the whole text is the CLSID
      {"EchoI4|" + clsid + "|x", "[7]", Code(INVOKE_BAD_CALL), ""},  // two bars
      {"EchoI4|" + bare, "[7]", Code(INVOKE_BAD_CALL), ""},          // no braces
      {"EchoI4|", "[7]", Code(INVOKE_NO_CLSID), ""},
      {"", "[7]", Code(INVOKE_NO_CLSID), ""},
      {"echoi4|" + clsid, "[7]", Code(INVOKE_BAD_CALL), ""},  // names are case-sensitive
      {"|" + clsid, "[7]", Code(INVOKE_BAD_CALL), ""},
  });
}

TEST_F(FixtureCallTest, EachSpellingOfTheClsidIsItsOwnObject) {
  Register();
  const std::string upper = FixtureCall("Value");
  const std::string lower = "Value|" + Lower(kComFixtureClsidText);
  EXPECT_EQ(Call(upper, "[5]"), Code(INVOKE_NO_TEXT_RESULT));  // a put has no result
  EXPECT_EQ(Call(upper, "{}"), Text("5"));
  EXPECT_EQ(Call(lower, "{}"), Text("0"));
  EXPECT_EQ(Call(upper, "{}"), Text("5"));
  EXPECT_EQ(fixture_.NewObjects(), 2);
}

TEST_F(FixtureCallTest, RefusedInputCreatesNothing) {
  Register();
  const char* params[] = {"", " ", "[1] 2", "[1,]", "{\"a\":1}", "\"x\"", "12", "[\"\xff\"]"};
  for (const char* param : params) {
    EXPECT_EQ(Call(FixtureCall("EchoI4"), param), Code(INVOKE_BAD_CALL)) << param;
  }
  EXPECT_EQ(Call("EchoI4|", "[1]"), Code(INVOKE_NO_CLSID));
  EXPECT_EQ(Call(FixtureCall("Echo\xff"), "[1]"), Code(INVOKE_BAD_CALL));
  EXPECT_EQ(fixture_.NewObjects(), 0);
  EXPECT_EQ(fixture_.CallCount(), 0);
}

TEST_F(FixtureCallTest, AClassRegisteredAfterAFailedCallIsServedAtOnce) {
  // Nothing registered yet: creation fails, and nothing of it is kept.
  EXPECT_EQ(Call(FixtureCall("EchoI4"), "[1]"), Code(INVOKE_BAD_CALL));
  Register();
  EXPECT_EQ(Call(FixtureCall("EchoI4"), "[1]"), Text("1"));
  EXPECT_EQ(fixture_.NewObjects(), 1);
}

// A page that sends texts naming no class, or one class in ever new spellings, neither
// fills the cache nor grows it without bound: every call on the class is still served.
TEST_F(FixtureCallTest, NoTextLocksARegisteredClassOut) {
  Register();
  for (int i = 0; i < 300; ++i) {
    char clsid[64];
    std::snprintf(clsid, sizeof clsid, "{C0000000-0000-0000-0000-%012X}", i);
    ASSERT_EQ(Call(std::string("EchoI4|") + clsid, "[1]"), Code(INVOKE_BAD_CALL)) << clsid;
  }
  for (unsigned i = 0; i < 100; ++i) {
    const std::string spelling = testkit::ClsidSpelling(kComFixtureClsidText, i);
    const std::string param = "[" + std::to_string(i) + "]";
    ASSERT_EQ(Call("EchoI4|" + spelling, param.c_str()), Text(std::to_string(i))) << spelling;
  }
  EXPECT_EQ(Call(FixtureCall("EchoI4"), "[5]"), Text("5"));
  // The first four spellings have an object each; later ones share the first one's.
  EXPECT_EQ(fixture_.NewObjects(), 4) << "a few objects per class, not one per spelling";
}

// Each refusal writes one line on the debug channel saying why; a call that succeeds writes
// none.
TEST_F(FixtureCallTest, EachRefusalSaysWhyOnTheDebugChannel) {
  Register();
  std::vector<std::string> lines;
  winlayer::SetDebugOutputSinkForTesting(
      [&lines](const std::string& text) { lines.push_back(text); });
  struct Case {
    std::string function;
    const char* param;
    int code;
    std::string why;
  };
  const Case cases[] = {
      {FixtureCall("EchoI4"), "[1", INVOKE_BAD_CALL,
       "Param is not JSON: Missing a comma or ']' after an array element. (at offset 2)"},
      {FixtureCall("EchoI4"), "7", INVOKE_BAD_CALL, "Param is an integer, not a JSON array or {}"},
      {"EchoI4|", "[1]", INVOKE_NO_CLSID, "the call text has no CLSID part"},
      {"EchoI4|{C0000000-0000-0000-0000-000000000001}", "[1]", INVOKE_BAD_CALL,
       "the class is not registered as an in-process server"},
      {FixtureCall("NoSuch"), "{}", INVOKE_BAD_CALL, "the object has no method of that name"},
      {FixtureCall("Concat3"), "[1, 2]", INVOKE_BAD_CALL,
       "no method of that name takes 2 parameters; they take 3"},
      {FixtureCall("EchoI4"), "[\"5\"]", INVOKE_BAD_CALL,
       "argument 1 (a string) does not convert to VT_I4"},
      {FixtureCall("Concat3"), "[1, 2, [3]]", INVOKE_BAD_CALL,
       "argument 3 (an array) does not convert to VT_I4"},
      {FixtureCall("Fail"), "[-2147467259]", INVOKE_BAD_CALL,
       "the call returned 0x80020009, exception 0x80004005"},
      {FixtureCall("Nothing"), "{}", INVOKE_NO_TEXT_RESULT,
       "the call succeeded, but its result (VT_EMPTY) has no text form"},
  };
  for (const Case& c : cases) {
    lines.clear();
    EXPECT_EQ(Call(c.function, c.param), Code(c.code)) << c.function << " " << c.param;
    EXPECT_EQ(lines, std::vector<std::string>{"axcall: " + c.function + ": " + c.why + "\n"});
  }
  lines.clear();
  EXPECT_EQ(Call(FixtureCall("EchoI4"), "[1]"), Text("1"));
  EXPECT_TRUE(lines.empty());
  winlayer::SetDebugOutputSinkForTesting(nullptr);
}

TEST_F(FixtureCallTest, ArgumentCountsAndKinds) {
  Register();
  ExpectTable({
      {FixtureCall("Concat3"), "[1, 2, 3]", Text("1,2,3"), "Concat3(1,2,3)"},
      {FixtureCall("Concat3"), "[1, 2]", Code(INVOKE_BAD_CALL), ""},
      {FixtureCall("Concat3"), "[1, 2, 3, 4]", Code(INVOKE_BAD_CALL), ""},
      {FixtureCall("EchoI4"), "{}", Code(INVOKE_BAD_CALL), ""},
      {FixtureCall("Nothing"), "{}", Code(INVOKE_NO_TEXT_RESULT), "Nothing()"},
      {FixtureCall("Nothing"), "[]", Code(INVOKE_NO_TEXT_RESULT), "Nothing()"},
      {FixtureCall("Nothing"), nullptr, Code(INVOKE_NO_TEXT_RESULT), "Nothing()"},
      {FixtureCall("Nothing"), "[0]", Code(INVOKE_BAD_CALL), ""},
      // Elements of another kind than the parameter reads: refused, never called.
      {FixtureCall("EchoI4"), "[\"5\"]", Code(INVOKE_BAD_CALL), ""},
      {FixtureCall("EchoI4"), "[1.5]", Code(INVOKE_BAD_CALL), ""},
      {FixtureCall("EchoI4"), "[null]", Code(INVOKE_BAD_CALL), ""},
      {FixtureCall("EchoBstr"), "[5]", Code(INVOKE_BAD_CALL), ""},
      {FixtureCall("EchoR8"), "[[1]]", Code(INVOKE_BAD_CALL), ""},
      {FixtureCall("EchoBool"), "[{}]", Code(INVOKE_BAD_CALL), ""},
  });
}

TEST_F(FixtureCallTest, PropertyGetAndPut) {
  Register();
  ExpectTable({
      {FixtureCall("Value"), "{}", Text("0"), "get_Value()"},
      {FixtureCall("Value"), "[42]", Code(INVOKE_NO_TEXT_RESULT), "put_Value(42)"},
      {FixtureCall("Value"), "{}", Text("42"), "get_Value()"},
  });
}

TEST_F(FixtureCallTest, FunctionsOfOneNameAndCountAreTriedInOrderEachOnce) {
  Register();
  ExpectTable({
      {FixtureCall("Slot"), "[5]", Code(INVOKE_NO_TEXT_RESULT), "put_Slot(5)"},
      {FixtureCall("Slot"), "[-1]", Code(INVOKE_NO_TEXT_RESULT), "put_Slot(-1) putref_Slot(-1)"},
      {FixtureCall("Slot"), "[-200]", Code(INVOKE_BAD_CALL), "put_Slot(-200) putref_Slot(-200)"},
  });
}

TEST_F(FixtureCallTest, ByValueConversions) {
  Register();
  ExpectTable({
      {FixtureCall("EchoI2"), "[70000]", Text("4464"), "EchoI2(4464)"},
      {FixtureCall("EchoI2"), "[-2]", Text("-2"), "EchoI2(-2)"},
      {FixtureCall("EchoI4"), "[4294967295]", Text("-1"), "EchoI4(-1)"},
      {FixtureCall("EchoR4"), "[0.5]", Text("0.500000"), "EchoR4(0.5)"},
      {FixtureCall("EchoR8"), "[3.14]", Text("3.140000"), "EchoR8(3.1400000000000001)"},
      {FixtureCall("EchoR8"), "[1e20]", Text("100000000000000000000.000000"), "EchoR8(1e+20)"},
      {FixtureCall("EchoBstr"), "[\"h\xc3\xa9llo \xe2\x82\xac\"]",
       Text("h\xc3\xa9llo \xe2\x82\xac"), "EchoBstr(\"h\xc3\xa9llo \xe2\x82\xac\")"},
      {FixtureCall("EchoBstr"), "[\"\"]", Text(""), "EchoBstr(\"\")"},
      {FixtureCall("EchoBool"), "[true]", Code(INVOKE_OK), "EchoBool(true)"},
      {FixtureCall("EchoBool"), "[false]", Code(INVOKE_OK), "EchoBool(false)"},
      {FixtureCall("EchoBool"), "[1]", Code(INVOKE_OK), "EchoBool(false)"},
      {FixtureCall("EchoBool"), "[\"true\"]", Code(INVOKE_OK), "EchoBool(false)"},
      {FixtureCall("EchoI1"), "[200]", Text("-56"), "EchoI1(-56)"},
      {FixtureCall("EchoUI1"), "[300]", Text("44"), "EchoUI1(44)"},
      {FixtureCall("EchoUI2"), "[65537]", Text("1"), "EchoUI2(1)"},
      {FixtureCall("EchoUI4"), "[4026531841]", Text("-268435455"), "EchoUI4(4026531841)"},
      {FixtureCall("EchoUI4"), "[4294967295]", Text("-1"), "EchoUI4(4294967295)"},
      {FixtureCall("EchoI8"), "[1.9]", Text("1"), "EchoI8(1)"},
      {FixtureCall("EchoI8"), "[-1.9]", Text("-1"), "EchoI8(-1)"},
      {FixtureCall("EchoI8"), "[4294967296]", Text("4294967296"), "EchoI8(4294967296)"},
      {FixtureCall("EchoUI8"), "[18446744073709551615]", Text("-1"),
       "EchoUI8(18446744073709551615)"},
      {FixtureCall("EchoUI8"), "[9223372036854775807]", Text("9223372036854775807"),
       "EchoUI8(9223372036854775807)"},
      {FixtureCall("EchoInt"), "[-5]", Text("-5"), "EchoInt(-5)"},
      {FixtureCall("EchoUInt"), "[4026531841]", Text("-268435455"), "EchoUInt(4026531841)"},
      // Texts for narrow and wide text parameters; the narrow result is read as narrow text.
      {FixtureCall("EchoLpstr"), "[\"abc\"]", Text("abc"), "EchoLpstr(\"abc\")"},
      {FixtureCall("EchoLpwstr"), "[\"abc\"]", Text("abc"), "EchoLpwstr(\"abc\")"},
      // Beyond float's range: an infinity, as the hardware conversion gives.
      {FixtureCall("EchoR4"), "[1e300]", Text("inf"), "EchoR4(inf)"},
      // A VARIANT parameter is not converted: its empty value is refused by the object.
      {FixtureCall("EchoVariant"), "[1]", Code(INVOKE_BAD_CALL), ""},
  });
}

TEST_F(FixtureCallTest, ByReferenceConversions) {
  Register();
  ExpectTable({
      {FixtureCall("EchoI2Ref"), "[70000]", Text("4464"), "EchoI2Ref(&4464)"},
      {FixtureCall("EchoI4Ref"), "[-3]", Text("-3"), "EchoI4Ref(&-3)"},
      {FixtureCall("EchoR4Ref"), "[0.25]", Text("0.250000"), "EchoR4Ref(&0.25)"},
      {FixtureCall("EchoR8Ref"), "[2.5]", Text("2.500000"), "EchoR8Ref(&2.5)"},
      {FixtureCall("EchoI1Ref"), "[-3]", Text("-3"), "EchoI1Ref(&-3)"},
      {FixtureCall("EchoUI1Ref"), "[300]", Text("44"), "EchoUI1Ref(&44)"},
      {FixtureCall("EchoUI2Ref"), "[7]", Text("7"), "EchoUI2Ref(&7)"},
      {FixtureCall("EchoUI4Ref"), "[4026531841]", Text("-268435455"), "EchoUI4Ref(&4026531841)"},
      {FixtureCall("EchoI8Ref"), "[9223372036854775807]", Text("9223372036854775807"),
       "EchoI8Ref(&9223372036854775807)"},
      {FixtureCall("EchoI8Ref"), "[1.5]", Code(INVOKE_BAD_CALL), ""},  // integers only
      {FixtureCall("EchoUI8Ref"), "[18446744073709551615]", Text("-1"),
       "EchoUI8Ref(&18446744073709551615)"},
      // The object writes "in!" back; that text is freed unread.
      {FixtureCall("EchoBstrRef"), "[\"in\"]", Text("in"), "EchoBstrRef(&\"in\")"},
      {FixtureCall("EchoLpstrRef"), "[\"in\"]", Text("in"), "EchoLpstrRef(&\"in\")"},
      {FixtureCall("EchoLpwstrRef"), "[\"in\"]", Text("in"), "EchoLpwstrRef(&\"in\")"},
      // No scratch slot: passed as VT_PTR, which standard dispatch refuses.
      {FixtureCall("EchoBoolRef"), "[true]", Code(INVOKE_BAD_CALL), ""},
      {FixtureCall("EchoIntRef"), "[1]", Code(INVOKE_BAD_CALL), ""},
      {FixtureCall("EchoUIntRef"), "[1]", Code(INVOKE_BAD_CALL), ""},
  });
}

TEST_F(FixtureCallTest, ResultsWithoutText) {
  Register();
  ExpectTable({
      {FixtureCall("ReturnBool"), "{}", Code(INVOKE_OK), "ReturnBool()"},
      {FixtureCall("ReturnCy"), "{}", Code(INVOKE_OK), "ReturnCy()"},
      {FixtureCall("ReturnDate"), "{}", Code(INVOKE_OK), "ReturnDate()"},
      {FixtureCall("Nothing"), "{}", Code(INVOKE_NO_TEXT_RESULT), "Nothing()"},
      {FixtureCall("Fail"), "[-2147467259]", Code(INVOKE_BAD_CALL), "Fail(-2147467259)"},
      {FixtureCall("Fail"), "[1]", Code(INVOKE_NO_TEXT_RESULT), "Fail(1)"},
  });
}

}  // namespace
}  // namespace axcall
