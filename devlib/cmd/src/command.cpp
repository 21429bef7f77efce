/*
 * Wraps one key exchange in a Command. The constructor prepares a zeroed block, Append fills its
 * data, Send hands the block to Link_Transmit, and the reply is then read from that same block.
 * CopyExactReply and CopyCappedReply move a reply into caller memory under a length rule, writing
 * a failure line through RefuseReply when the rule is broken.
 */
#include "command.h"

#include <cstring>

#include "devlib/link/failure_log.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"

namespace devlib {

Command::Command(std::uint8_t ins, std::uint16_t p1p2, std::uint16_t p3) {
  // Zeroing first leaves lc at 0 and every unset header field at 0, so sendLength counts only the
  // header until data is appended.
  std::memset(&block_, 0, sizeof block_);
  block_.ins = ins;
  block_.p1p2 = p1p2;
  block_.p3 = p3;
  block_.sendLength = static_cast<std::uint16_t>(kCommandHeaderSize);
}

Command::~Command() { WipeSecret(&block_, sizeof block_); }

Command& Command::Append(const void* data, std::size_t n) {
  // An empty append changes nothing, even with null data, so builders can pass zero-length inputs
  // freely.
  if (spoiled_ || n == 0) return *this;
  // Comparing n with the room left, rather than computing lc + n, keeps the sum from overflowing,
  // and it keeps lc within kCommandMaxLc.
  if (data == nullptr || n > kCommandMaxLc - block_.lc) {
    spoiled_ = true;
    return *this;
  }
  std::memcpy(block_.data + block_.lc, data, n);
  block_.lc = static_cast<std::uint16_t>(block_.lc + n);
  block_.sendLength = static_cast<std::uint16_t>(kCommandHeaderSize + block_.lc);
  return *this;
}

std::uint32_t Command::Send(DeviceRecord* record) {
  if (spoiled_) return DEV_ERR_INVALID_PARAM;
  return Link_Transmit(record, block_);
}

std::uint32_t Command::RefuseReply(const char* function, std::uint32_t code,
                                   const char* rule) const {
  return Link_Fail(function, code, "INS 0x%02X P1P2 %u: reply of %zu bytes, %s",
                   static_cast<unsigned>(block_.ins), static_cast<unsigned>(block_.p1p2),
                   ReplyLength(), rule);
}

std::uint32_t CopyExactReply(const Command& command, void* out, std::size_t expected) {
  if (command.ReplyLength() != expected) {
    return command.RefuseReply(__func__, DEV_ERR_LENGTH, "another length expected");
  }
  // Skipping the copy when expected is 0 lets a caller pass a null out for an empty reply.
  if (expected > 0) std::memcpy(out, command.Reply(), expected);
  return DEV_OK;
}

std::uint32_t CopyCappedReply(const Command& command, std::uint8_t* out, std::uint32_t* outLength) {
  const auto replyLength = static_cast<std::int32_t>(command.ReplyLength());
  // Example: with a capacity of 256, a 128-byte reply is copied and *outLength becomes 128, while
  // a 300-byte reply is DEV_ERR_BUFFER.
  if (replyLength > static_cast<std::int32_t>(*outLength)) {
    return command.RefuseReply(__func__, DEV_ERR_BUFFER, "more than the output holds");
  }
  if (replyLength > 0) std::memcpy(out, command.Reply(), static_cast<std::size_t>(replyLength));
  *outLength = static_cast<std::uint32_t>(replyLength);
  return DEV_OK;
}

}  // namespace devlib
