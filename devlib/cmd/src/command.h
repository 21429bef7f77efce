// One command of a builder: a command block of its own, filled, sent once and read back.
#pragma once

#include <cstddef>
#include <cstdint>

#include "devlib/crypto/secret.h"
#include "devlib/link/command_block.h"
#include "devlib/link/device_record.h"

namespace devlib {

// Zeroes its block on construction and wipes it on destruction, since a block may hold PINs,
// key material or seeds in the clear before it is sent or after the reply comes back.
// Not copyable; lives on the builder's stack for one exchange.
class Command {
 public:
  Command(std::uint8_t ins, std::uint16_t p1p2, std::uint16_t p3);
  ~Command();
  Command(const Command&) = delete;
  Command& operator=(const Command&) = delete;

  // Appends command data. Past kCommandMaxLc bytes in all (or null data with n above 0) the
  // command is spoiled: nothing more is copied and Send refuses it.
  Command& Append(const void* data, std::size_t n);

  // Sends the block with Link_Transmit and returns its status unchanged; a spoiled command
  // returns DEV_ERR_INVALID_PARAM with nothing sent. On DEV_OK the reply is readable below.
  std::uint32_t Send(DeviceRecord* record);

  // Writes the failure line of a reply that breaks its command's rule and returns code.
  std::uint32_t RefuseReply(const char* function, std::uint32_t code, const char* rule) const;

  const std::uint8_t* Reply() const { return block_.data; }
  std::size_t ReplyLength() const { return block_.replyLength; }

 private:
  CommandBlock block_;
  bool spoiled_ = false;
};

// Copies a reply that must be exactly `expected` bytes long into out; DEV_ERR_LENGTH (out
// untouched) for any other length.
std::uint32_t CopyExactReply(const Command& command, void* out, std::size_t expected);

// Copies a reply into an output whose capacity the caller passes in *outLength (compared as
// signed 32-bit values). DEV_ERR_BUFFER, with out and *outLength untouched, when it is longer.
std::uint32_t CopyCappedReply(const Command& command, std::uint8_t* out, std::uint32_t* outLength);

}  // namespace devlib
