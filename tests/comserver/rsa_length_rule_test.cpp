// The sizes an RSA method hands the key: input length and output capacity by flag.
#include "rsa_length_rule.h"

#include <gtest/gtest.h>

namespace {

TEST(RsaLengthRule, SizesByFlagAndKeyLength) {
  const struct {
    std::uint16_t bits;
    std::uint32_t flag;
    std::size_t decoded;
    bool accepted;
    std::int32_t length;
    std::uint32_t capacity;
  } cases[] = {
      {1024, 0, 20, true, 20, 128},  // padded: the whole input, a block of k bytes back
      {2048, 0, 245, true, 245, 256},
      {1024, 1, 128, true, 128, 128},  // raw: exactly k bytes in
      {1024, 1, 200, true, 128, 200},  // raw: capacity follows the input
      {1024, 1, 100, false, 0, 0},     // raw input shorter than the key
      {1023, 0, 20, true, 20, 127},    // k is the integer quotient
      {4096, 0, 20, true, 20, 256},    // a claimed size beyond the output buffer is capped
      {2048, 1, 300, true, 256, 256},
      {1024, 2, 128, true, 0, 0},  // other flags: nothing (the library refuses them)
      {0, 1, 0, true, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.bits << " bits, flag " << c.flag << ", " << c.decoded << " bytes");
    zelctl::RsaLengths lengths{-1, 999};
    ASSERT_EQ(zelctl::RsaLengthRule(c.bits, c.flag, c.decoded, &lengths), c.accepted);
    if (!c.accepted) continue;
    EXPECT_EQ(lengths.length, c.length);
    EXPECT_EQ(lengths.capacity, c.capacity);
  }
}

}  // namespace
