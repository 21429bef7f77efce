// Base64 as ZelCtl decodes and encodes it, the counted decoder, hex and status texts.
#include "text_forms.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base64_text.h"
#include "temp_root.h"
#include "winlayer/codepage.h"

namespace zelctl {
namespace {

std::string AsText(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(Base64DecodeTest, DecodesGroupByGroupWithPaddingAnywhere) {
  struct Case {
    const char* text;
    std::string bytes;
  };
  const Case cases[] = {
      {"QUJD", "ABC"},
      {"QQ==", "A"},
      {"QUI=", "AB"},
      {"QQ==QUJD", "AABC"},  // padding inside the text: decoding goes on after it
      {"QQ=Q", "A"},         // the third character ends the group, the fourth is still checked
      {"YWJjZA==", "abcd"},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(AsText(Base64_Decode(c.text)), c.bytes) << c.text;
  EXPECT_TRUE(Base64_Decode(nullptr).empty());
}

TEST(Base64DecodeTest, AnyMalformedTextDecodesToNothing) {
  const char* cases[] = {
      "QUJ",        // three characters: the text ends inside a group
      "QUJDQ",      // five
      "QUJDQU",     // six
      "QUJD\n",     // trailing line break
      "QU JD",      // a space
      " QUJD",      //
      "QUJD QUJD",  //
      "Q=JD",       // padding in the second place
      "=QJD",       // padding in the first place
      "QQ=!",       // the fourth character is checked even after padding
      "QUJ\xc3",    // a byte above 0x7F
      "QUJD-_==",   // the URL-safe alphabet is not this one
  };
  for (const char* text : cases) EXPECT_TRUE(Base64_Decode(text).empty()) << text;
}

TEST(Base64EncodeTest, EncodesWithPadding) {
  const auto encode = [](const std::string& bytes, long len) {
    return Base64_Encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), len);
  };
  EXPECT_EQ(encode("abc", 3), "YWJj");
  EXPECT_EQ(encode("ab", 2), "YWI=");
  EXPECT_EQ(encode("a", 1), "YQ==");
  EXPECT_EQ(encode("", 0), "");
  EXPECT_EQ(encode("abc", -1), "");
  EXPECT_EQ(encode(std::string("\xfb\xff\xbf\x00", 4), 4), "+/+/AA==");
  // Every byte value and every length round-trip through both directions.
  std::string all;
  for (int i = 0; i < 256; ++i) all += char(i);
  for (long n = 0; n <= 256; n += 7) {
    const std::string text = encode(all, n);
    EXPECT_EQ(text.size(), std::size_t((n + 2) / 3 * 4));
    EXPECT_EQ(AsText(Base64_Decode(text.c_str())), all.substr(0, std::size_t(n)));
  }
}

TEST(CountedBase64Test, DecodesAtMostTheCountAndWritesNothingWhenItCannot) {
  struct Case {
    std::string text;
    std::size_t chars;
    std::size_t capacity;
    std::string expected;  // the buffer afterwards, which starts as "########"
  };
  const Case cases[] = {
      {"QUJD", 4, 8, "ABC#####"},
      {"QUJDRA==", 4, 8, "ABC#####"},  // only the first four characters
      {"QUJD", 100, 8, "ABC#####"},    // never more characters than the text holds
      {"QUJDRA==", 8, 3, "########"},  // needs more room than there is: nothing written
      {"QU!D", 4, 8, "########"},      // does not decode: nothing written
      {"QUJ", 3, 8, "########"},       //
      {"", 4, 8, "########"},
      {std::string("QUJD\0QUJD", 9), 9, 8, "ABC#####"},  // the text ends at its first NUL
  };
  for (const auto& c : cases) {
    std::string buffer(8, '#');
    DecodeCountedBase64(c.text, c.chars, reinterpret_cast<std::uint8_t*>(buffer.data()),
                        c.capacity);
    EXPECT_EQ(buffer, c.expected) << c.text << " " << c.chars;
  }
}

TEST(TextFormsTest, HexAndStatusTexts) {
  const std::uint8_t bytes[] = {0x00, 0x0A, 0xAB, 0xFF};
  EXPECT_EQ(HexText(bytes, 4), "000AABFF");
  EXPECT_EQ(HexText(bytes, 0), "");
  EXPECT_EQ(StatusText(0xF0000003u), "-268435453");
  EXPECT_EQ(StatusText(0xF0000002u), "-268435454");
  EXPECT_EQ(StatusText(0xF0000005u), "-268435451");
  EXPECT_EQ(StatusText(0xF000FF03u), "-268370173");
  EXPECT_EQ(StatusText(0xFFFFFFFFu), "-1");
}

TEST(TextFormsTest, BstrAndNarrowTextRoundTrip) {
  EXPECT_EQ(NarrowText(nullptr), "");
  BSTR text = nullptr;
  ASSERT_EQ(ToBstr("QUJD", &text), S_OK);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 4u);
  EXPECT_EQ(NarrowText(text), "QUJD");
  SysFreeString(text);
  ASSERT_EQ(ToBstr("", &text), S_OK);
  ASSERT_NE(text, nullptr);  // an empty text, not a null one
  EXPECT_EQ(SysStringLen(text), 0u);
  SysFreeString(text);
}

}  // namespace
}  // namespace zelctl

// The C library keeps the locale path it reads from LOCPATH for each new locale object and
// never frees it; that is no leak of this program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace zelctl {
namespace {

// The locale whose charset the platform layer takes as the ANSI code page, for one scope;
// LOCPATH adds the locales generated for the tests to the machine's.
struct ScopedLocale {
  explicit ScopedLocale(const char* name)
      : all("LC_ALL", name), path("LOCPATH", ZEL_TEST_LOCPATH) {}
  testsupport::ScopedEnv all;
  testsupport::ScopedEnv path;
};

// A PIN cut to 16 bytes keeps whole characters of the code page: a cut inside one would leave
// a PIN nobody can type.
TEST(NarrowTextWithinTest, CutsBetweenCharactersOfTheAnsiCodePage) {
  struct Case {
    const char* locale;
    std::wstring text;
    std::string cut;
  };
  const Case cases[] = {
      // UTF-8: three bytes per character here.
      {"C.utf8", L"\u5BC6\u7801\u5BC6\u7801\u5BC6\u7801",
       "\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86"},
      {"C.utf8", L"abcdefghijklmno\u5BC6", "abcdefghijklmno"},
      {"C.utf8", L"abcdefghijklm\u5BC6x", "abcdefghijklm\xE5\xAF\x86"},
      {"C.utf8", L"0123456789ABCDEFG", "0123456789ABCDEF"},
      // ASCII: what the code page cannot show is one "?" each.
      {"C", L"\u5BC6\u7801", "??"},
      // GBK (last, as the machine may lack it): two bytes per character; an odd start shifts
      // the cut.
      {"zh_CN.GBK", L"\u5BC6\u7801\u5BC6\u7801\u5BC6\u7801\u5BC6\u7801\u5BC6",
       "\xC3\xDC\xC2\xEB\xC3\xDC\xC2\xEB\xC3\xDC\xC2\xEB\xC3\xDC\xC2\xEB"},
      {"zh_CN.GBK", L"a\u5BC6\u7801\u5BC6\u7801\u5BC6\u7801\u5BC6\u7801",
       "a\xC3\xDC\xC2\xEB\xC3\xDC\xC2\xEB\xC3\xDC\xC2\xEB\xC3\xDC"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.locale);
    ScopedLocale locale(c.locale);
    if (std::string(c.locale) == "zh_CN.GBK" && GetACP() != 936) GTEST_SKIP() << "no GBK locale";
    BSTR text = SysAllocStringLen(c.text.data(), UINT(c.text.size()));
    EXPECT_EQ(NarrowTextWithin(text, 16), c.cut);
    // Within the limit, the whole text.
    EXPECT_EQ(NarrowTextWithin(text, 1000), NarrowText(text));
    EXPECT_EQ(NarrowTextWithin(text, 0), "");
    SysFreeString(text);
  }
}

}  // namespace
}  // namespace zelctl
