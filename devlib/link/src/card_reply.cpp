#include "devlib/link/card_reply.h"

#include <cstring>

#include "devlib/link/command_block.h"
#include "devlib/link/channel_cipher.h"
#include "devlib/link/status.h"

namespace devlib {

std::uint16_t Card_StatusWord(const std::uint8_t* reply, std::size_t length) {
  return static_cast<std::uint16_t>(reply[length - 2] << 8 | reply[length - 1]);
}

std::uint32_t Card_UnwrapReply(std::uint8_t* reply, std::size_t length,
                               const std::uint8_t* channelKey, CommandBlock& block) {
  if (length < 4 || length > kCardReceiveSize) return DEV_ERR_COMM;
  std::size_t plain = 0;
  const std::uint32_t status =
      Link_OpenSealedReply(reply, length - 4, channelKey, kCommandDataSize, &plain);
  if (status != DEV_OK) return status;
  std::memcpy(block.data, reply, plain);
  block.replyLength = static_cast<std::uint16_t>(plain);
  return DEV_OK;
}

}  // namespace devlib
