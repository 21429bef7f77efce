/*
 * Checks Link_StatusToError on three sets of status words: every row of a fixed table, the 0x68xx
 * family whose low byte carries into the code, and words outside the table, which all give
 * DEV_ERR_UNKNOWN.
 */
#include "devlib/link/status.h"

#include <gtest/gtest.h>

namespace devlib {

namespace {

struct Row {
  std::uint16_t word;
  std::uint32_t code;
};

TEST(StatusToError, EveryTableRow) {
  const Row rows[] = {
      {0x9000, 0x00000000}, {0x6C00, 0xF0000004}, {0x6C01, 0xF0000003}, {0x6C02, 0xF0000003},
      {0x6C03, 0xF0000003}, {0x6C04, 0xF0000003}, {0x6C05, 0xF0000016}, {0x6B00, 0xF0000010},
      {0x6B01, 0xF0000011}, {0x6A82, 0xF000000E}, {0x6A83, 0xF000000F}, {0x6A86, 0xF0000012},
      {0x6A87, 0xF0000013}, {0x6A88, 0xF0000014}, {0x6A89, 0xF0000015}, {0x6A8A, 0xF0000012},
      {0x6A8B, 0xF0000015}, {0x6980, 0xF0000006}, {0x6981, 0xF0000007}, {0x6982, 0xF0000008},
      {0x6983, 0xF0000009}, {0x6984, 0xF000000A}, {0x6985, 0xF000000B}, {0x6986, 0xF0000011},
      {0x6987, 0xF000000B}, {0x6C06, 0xF0000017},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(Link_StatusToError(row.word), row.code) << std::hex << row.word;
  }
}

TEST(StatusToError, PinWordsCarryTheLowByte) {
  for (unsigned low = 0; low <= 0xFF; ++low) {
    // The low byte goes into the code unchanged: 0x6805 gives 0xF000FF05, 0x68FF gives 0xF000FFFF.
    EXPECT_EQ(Link_StatusToError(static_cast<std::uint16_t>(0x6800 | low)), 0xF000FF00u | low);
  }
  EXPECT_EQ(Link_StatusToError(0x6805), 0xF000FF05u);
  EXPECT_EQ(Link_StatusToError(0x68FF), 0xF000FFFFu);
}

TEST(StatusToError, WordsOutsideTheTableAreUnknown) {
  // Includes close neighbours of table rows, such as 0x6C07 just past 0x6C06 and 0x6988 just past
  // 0x6987.
  for (std::uint16_t word : {0x9001, 0x0000, 0x6C07, 0x6A80, 0x6700, 0x6900, 0x6988, 0xFFFF}) {
    EXPECT_EQ(Link_StatusToError(word), DEV_ERR_UNKNOWN) << std::hex << word;
  }
}

}  // namespace

}  // namespace devlib
