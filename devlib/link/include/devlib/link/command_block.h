// The record of every exchange with a key: the command is built in it, encrypted in place by
// the channel, and the reply data and its length come back in it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace devlib {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "the block's 16-bit fields are little-endian on the wire");

constexpr std::size_t kCommandDataSize = 1040;
constexpr std::size_t kCommandHeaderSize = 8;
// No command of the library carries more data than this.
constexpr std::size_t kCommandMaxLc = 1024;

struct CommandBlock {
  std::uint8_t cla;                     // always 0
  std::uint8_t ins;                     // instruction code
  std::uint16_t p1p2;                   // sub-function, flag or file type
  std::uint16_t p3;                     // file id, length, offset or flag
  std::uint16_t lc;                     // command data bytes in data
  std::uint8_t data[kCommandDataSize];  // command data out, reply data back
  std::uint16_t sendLength;             // 8 + lc, set by the sender
  std::uint16_t replyLength;            // reply bytes in data, set by the transport
};

static_assert(sizeof(CommandBlock) == 1052);
static_assert(offsetof(CommandBlock, cla) == 0);
static_assert(offsetof(CommandBlock, ins) == 1);
static_assert(offsetof(CommandBlock, p1p2) == 2);
static_assert(offsetof(CommandBlock, p3) == 4);
static_assert(offsetof(CommandBlock, lc) == 6);
static_assert(offsetof(CommandBlock, data) == 8);
static_assert(offsetof(CommandBlock, sendLength) == 1048);
static_assert(offsetof(CommandBlock, replyLength) == 1050);

// Zeroes the whole block, then sets the header, copies lc bytes of data and sets the send
// length to 8 + lc. False (block zeroed only) when lc exceeds the data area or data is null
// with lc above 0.
inline bool CommandBlock_Fill(CommandBlock& block, std::uint8_t ins, std::uint16_t p1p2,
                              std::uint16_t p3, const void* data, std::size_t lc) {
  std::memset(&block, 0, sizeof block);
  if (lc > kCommandDataSize || (lc > 0 && data == nullptr)) return false;
  block.ins = ins;
  block.p1p2 = p1p2;
  block.p3 = p3;
  block.lc = static_cast<std::uint16_t>(lc);
  if (lc > 0) std::memcpy(block.data, data, lc);
  block.sendLength = static_cast<std::uint16_t>(kCommandHeaderSize + lc);
  return true;
}

}  // namespace devlib
