// The layer's one reading of hexadecimal digits, which GUID texts, registry scripts, the hive
// file and "&H" numbers share: ASCII digits in either case and nothing that merely looks like one.
#include "core/hex_digits.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace winlayer {
namespace {

TEST(HexDigits, DigitValuesInEitherCaseNarrowAndWide) {
  const std::string digits = "0123456789abcdefABCDEF";
  const int values[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                        11, 12, 13, 14, 15, 10, 11, 12, 13, 14, 15};
  for (std::size_t i = 0; i < digits.size(); ++i) {
    EXPECT_EQ(HexDigitValue(digits[i]), values[i]) << digits[i];
    EXPECT_EQ(HexDigitValue(static_cast<wchar_t>(digits[i])), values[i]) << digits[i];
  }
  // Neighbours of the ranges, a signed char above 0x7F, fullwidth forms and a wide character
  // whose low byte is a digit.
  for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\0', static_cast<char>(0xC1)})
    EXPECT_EQ(HexDigitValue(c), -1) << int(c);
  for (wchar_t c : {L'\xFF10', L'\xFF21', L'\xFF41', L'\x0141', L'\x0231', L'\x10041'})
    EXPECT_EQ(HexDigitValue(c), -1) << static_cast<unsigned>(c);
}

TEST(HexDigits, NumbersOfOneToSixteenDigits) {
  const struct {
    const char* text;
    std::optional<std::uint64_t> value;
  } cases[] = {
      {"0", 0},
      {"f", 15},
      {"10FFFF", 0x10FFFF},
      {"DeadBeef", 0xDEADBEEF},
      {"FFFFFFFFFFFFFFFF", UINT64_MAX},
      {"", std::nullopt},
      {"10000000000000000", std::nullopt},  // 17 digits
      {"12 ", std::nullopt},
      {"+1", std::nullopt},
      {"0x1", std::nullopt},
      {"1g", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseHexNumber(std::string_view(c.text)), c.value) << c.text;
    const std::wstring wide(c.text, c.text + std::string_view(c.text).size());
    EXPECT_EQ(ParseHexNumber(std::wstring_view(wide)), c.value) << c.text;
  }
}

TEST(HexDigits, BytesAppendTwoDigitsEachOrNothing) {
  std::vector<std::uint8_t> bytes = {0x01};
  EXPECT_TRUE(AppendHexBytes(std::string_view("00ff7Ea0"), bytes));
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x01, 0x00, 0xFF, 0x7E, 0xA0}));
  EXPECT_TRUE(AppendHexBytes(std::wstring_view(L""), bytes));
  EXPECT_EQ(bytes.size(), 5u);

  for (const wchar_t* bad : {L"0", L"abc", L"0g", L"g0", L"00 1", L"0\xFF10"}) {
    std::vector<std::uint8_t> kept = {0x01, 0x02};
    EXPECT_FALSE(AppendHexBytes(std::wstring_view(bad), kept)) << bad;
    EXPECT_EQ(kept, (std::vector<std::uint8_t>{0x01, 0x02})) << bad;  // a failure adds nothing
  }
}

}  // namespace
}  // namespace winlayer
