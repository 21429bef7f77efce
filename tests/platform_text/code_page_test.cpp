#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "temp_root.h"
#include "winlayer/codepage.h"
#include "winlayer/last_error.h"
#include "winlayer/nls.h"

namespace {

using testsupport::ScopedEnv;

std::wstring ToWide(UINT cp, const std::string& text, DWORD flags = 0) {
  const int n =
      MultiByteToWideChar(cp, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n == 0) return L"<failed>";
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  EXPECT_EQ(
      MultiByteToWideChar(cp, flags, text.data(), static_cast<int>(text.size()), out.data(), n), n);
  return out;
}

std::string ToNarrow(UINT cp, const std::wstring& text, BOOL* usedDefault = nullptr) {
  const int n = WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, usedDefault);
  if (n == 0) return "<failed>";
  std::string out(static_cast<std::size_t>(n), '\0');
  EXPECT_EQ(WideCharToMultiByte(cp, 0, text.data(), static_cast<int>(text.size()), out.data(), n,
                                nullptr, usedDefault),
            n);
  return out;
}

TEST(CodePage, AnsiCodePageFollowsTheLocaleCharset) {
  {
    ScopedEnv all("LC_ALL", "C.UTF-8");
    EXPECT_EQ(GetACP(), CP_UTF8);
    EXPECT_EQ(ToNarrow(CP_THREAD_ACP, L"\x5F00\x59CB"), "\xE5\xBC\x80\xE5\xA7\x8B");
  }
  {
    ScopedEnv all("LC_ALL", "C");
    EXPECT_EQ(GetACP(), 20127u);
    BOOL usedDefault = FALSE;
    EXPECT_EQ(ToNarrow(CP_ACP, L"caf\xE9", &usedDefault), "caf?");
    EXPECT_TRUE(usedDefault);
  }
}

TEST(CodePage, Utf8RoundTrip) {
  const std::string utf8 = "K\xC3\xA4se \xE4\xB8\xAD \xF0\x9F\x94\x91";
  const std::wstring wide = ToWide(CP_UTF8, utf8);
  EXPECT_EQ(wide, std::wstring(L"K\xE4se \x4E2D \x1F511"));
  EXPECT_EQ(ToNarrow(CP_UTF8, wide), utf8);
}

TEST(CodePage, UnmappableCharactersBecomeTheDefaultCharacter) {
  BOOL usedDefault = FALSE;
  EXPECT_EQ(ToNarrow(28591, L"\xE9\x4E2D!", &usedDefault), "\xE9?!");
  EXPECT_TRUE(usedDefault);
  usedDefault = TRUE;
  EXPECT_EQ(ToNarrow(28591, L"plain", &usedDefault), "plain");
  EXPECT_FALSE(usedDefault);

  char out[8] = {};
  const wchar_t text[] = L"\x4E2D";
  EXPECT_EQ(WideCharToMultiByte(1252, 0, text, 1, out, sizeof out, "*", nullptr), 1);
  EXPECT_EQ(out[0], '*');
}

TEST(CodePage, InvalidInputIsReplacedOrRefused) {
  EXPECT_EQ(ToWide(CP_UTF8,
                   "a\xFF"
                   "b"),
            std::wstring(L"a\xFFFD"
                         L"b"));
  // A four-byte form of a value above U+10FFFF is no character: each byte is replaced.
  EXPECT_EQ(ToWide(CP_UTF8, "\xF5\x80\x80\x80"), std::wstring(4, static_cast<wchar_t>(0xFFFD)));
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, nullptr, 0), 0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);

  const wchar_t surrogate[] = {L'x', static_cast<wchar_t>(0xD800)};
  EXPECT_EQ(ToNarrow(CP_UTF8, std::wstring(surrogate, 2)), "x\xEF\xBF\xBD");
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, surrogate, 2, nullptr, 0, nullptr,
                                nullptr),
            0);
  EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePage, LengthsAndBuffers) {
  // -1 converts the terminating NUL too.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
  wchar_t small[2];
  SetLastError(0);
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, small, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

  struct Case {
    UINT cp;
    DWORD flags;
    const char* text;
    int length;
    DWORD error;
  };
  const Case refused[] = {
      {CP_UTF8, 0, nullptr, 3, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, "abc", 0, ERROR_INVALID_PARAMETER},
      {CP_UTF8, 0, "abc", -2, ERROR_INVALID_PARAMETER},
      {CP_UTF8, MB_PRECOMPOSED, "abc", 3, ERROR_INVALID_FLAGS},
      {12345, 0, "abc", 3, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : refused) {
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.cp, c.flags, c.text, c.length, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), c.error) << c.cp << " " << c.length;
  }
  // The Unicode code pages take no default character.
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, L"a", 1, nullptr, 0, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

// UTF-8 is converted without the C library's converter; both must agree on every input,
// including the broken sequences (each byte that starts no well-formed sequence is replaced
// on its own). The library's converter also takes four-byte forms of values above U+10FFFF,
// which are no characters: those bytes count as broken here.
std::wstring ReferenceUtf8ToWide(const std::string& text) {
  iconv_t cd = iconv_open("WCHAR_T", "UTF-8");
  EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
  std::wstring out;
  std::size_t at = 0;
  while (at < text.size()) {
    // One character at a time, so that each one's bytes are known.
    char* in = const_cast<char*>(text.data()) + at;
    std::size_t left = text.size() - at;
    wchar_t c = 0;
    char* outPtr = reinterpret_cast<char*>(&c);
    std::size_t outLeft = sizeof c;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &in, &left, &outPtr, &outLeft);
    const auto consumed = static_cast<std::size_t>(in - text.data()) - at;
    if (outLeft == 0 && consumed > 0 && static_cast<std::uint32_t>(c) <= 0x10FFFF) {
      out.push_back(c);
      at += consumed;
    } else {
      out.push_back(static_cast<wchar_t>(0xFFFD));
      ++at;
    }
  }
  iconv_close(cd);
  return out;
}

TEST(CodePage, Utf8AgreesWithTheLibraryConverterOnAnyBytes) {
  // Bytes drawn from the places where decoders differ: lead bytes at the edges of their
  // ranges, continuation bytes, the starts of overlong forms and surrogates.
  const unsigned char pool[] = {'a',  0x00, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::mt19937 random(7);
  for (int round = 0; round < 20000; ++round) {
    std::string text(1 + random() % 7, '\0');
    for (char& c : text) c = static_cast<char>(pool[random() % sizeof pool]);
    const std::wstring expected = ReferenceUtf8ToWide(text);
    ASSERT_EQ(ToWide(CP_UTF8, text), expected) << "round " << round;
    const bool wellFormed = expected.find(static_cast<wchar_t>(0xFFFD)) == std::wstring::npos;
    SetLastError(0);
    const int strict = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                                           static_cast<int>(text.size()), nullptr, 0);
    ASSERT_EQ(strict != 0, wellFormed) << "round " << round;
    if (wellFormed) {
      ASSERT_EQ(ToNarrow(CP_UTF8, expected), text) << "round " << round;
    }
  }
}

TEST(Locale, ThreadLocaleIsPerThreadAndDefaultsToTheUser) {
  const LCID user = GetUserDefaultLCID();
  EXPECT_EQ(GetThreadLocale(), user);
  ASSERT_TRUE(SetThreadLocale(LOCALE_SYSTEM_DEFAULT));
  EXPECT_EQ(GetThreadLocale(), LOCALE_SYSTEM_DEFAULT);
  LCID other = 0;
  std::thread([&] { other = GetThreadLocale(); }).join();
  EXPECT_EQ(other, user);
  SetThreadLocale(user);
}

}  // namespace
