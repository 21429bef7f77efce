#include "devlib/link/hex_and_file_id.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using devlib::Link_HexToBytes;
using devlib::Link_IsValidFileId;

TEST(FileIdRule, RefusesExactlyTheRootTheDataAreaAndZero) {
  struct Case {
    std::uint16_t id;
    bool valid;
  };
  for (const Case& c :
       {Case{0x0000, false}, Case{0x3F00, false}, Case{0xFFFF, false}, Case{0x0001, true},
        Case{0x3EFF, true}, Case{0x3F01, true}, Case{0xFFFE, true}, Case{0x1001, true}}) {
    EXPECT_EQ(Link_IsValidFileId(c.id), c.valid) << std::hex << c.id;
  }
}

// Decodes `text` (held in a buffer of exactly its size, so that a read past its end is caught
// by the address sanitizer) into a 130-byte area pre-filled with 0xEE.
std::vector<std::uint8_t> Decode(const std::string& text, std::int32_t len) {
  auto held = std::make_unique<char[]>(text.size() + 1);
  std::copy(text.begin(), text.end(), held.get());
  held[text.size()] = '\0';
  std::vector<std::uint8_t> out(130, 0xEE);
  Link_HexToBytes(out.data(), held.get(), len);
  return out;
}

std::vector<std::uint8_t> Expected(std::vector<std::uint8_t> bytes) {
  bytes.resize(130, 0xEE);
  return bytes;
}

TEST(HexToBytes, DecodesPairsWithTheKeysCharacterValues) {
  struct Case {
    std::string text;
    std::int32_t len;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"0a1B", 4, {0x0A, 0x1B}},
      {"abc", 3, {0xAB, 0xC0}},  // an odd count: the last character in the high nibble
      {"zz", 2, {0x00}},
      {"::", 2, {0xAA}},
      {":;<=>?", 6, {0xAB, 0xCD, 0xEF}},  // the six characters after '9' give 10..15
      {"@F", 2, {0x0F}},                  // '@' gives 0
      {"G/", 2, {0x00}},                  // above 'F' and below '0' give 0
      {"`f", 2, {0x0F}},                  // '`' is not upper-cased; 'f' is
      {"{\x7F", 2, {0x00}},               // upper-cased beyond 'F'
      {"\x80\xC1", 2, {0x00}},            // from 0x80 up: left alone, value 0
      {"0123456789abcdef", 16, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
      {"0123456789ABCDEF99", 16, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
      {"12", 16, {0x12, 0, 0, 0, 0, 0, 0, 0}},  // a short text is read only to its end
      {"", 16, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"7", 1, {0x70}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Decode(c.text, c.len), Expected(c.bytes)) << c.text << " / " << c.len;
  }
}

TEST(HexToBytes, WritesNothingOutsideOneTo256Characters) {
  const std::string long_text(300, 'A');
  EXPECT_EQ(Decode(long_text, 0), Expected({}));
  EXPECT_EQ(Decode(long_text, -2), Expected({}));
  EXPECT_EQ(Decode(long_text, 257), Expected({}));
  EXPECT_EQ(Decode(long_text, 256), Expected(std::vector<std::uint8_t>(128, 0xAA)));
  std::vector<std::uint8_t> out(8, 0xEE);
  Link_HexToBytes(out.data(), nullptr, 16);
  EXPECT_EQ(out, std::vector<std::uint8_t>(8, 0xEE));
}

}  // namespace
