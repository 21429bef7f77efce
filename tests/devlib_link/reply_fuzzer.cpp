// Fuzz target: whatever a device sends as HID input reports or as a smart-card reply, the
// link layer reads and writes only inside its buffers. First byte picks the reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devlib/link/command_block.h"
#include "devlib/link/hid_framing.h"
#include "devlib/link/secure_exchange.h"
#include "devlib/link/status.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devlib;
  static const std::uint8_t kKey[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  if (size < 1) return 0;
  const bool hid = (data[0] & 1) != 0;
  ++data;
  --size;
  if (hid) {
    // Exactly the data area, so that the sanitizer sees any write beyond it.
    std::vector<std::uint8_t> area(kCommandDataSize);
    HidReplyAssembler assembler(area.data(), area.size());
    HidReplyAssembler::Step step = HidReplyAssembler::Step::kMore;
    for (std::size_t at = 0; at + kHidReportSize <= size && step == HidReplyAssembler::Step::kMore;
         at += kHidReportSize) {
      step = assembler.Add(data + at);
    }
    if (step == HidReplyAssembler::Step::kComplete) {
      CommandBlock block{};
      const bool encrypted = (size % 2) == 0;
      if (Link_OpenReplyBody(area.data(), assembler.received() - 2, encrypted ? kKey : nullptr, 2,
                             block) == DEV_OK &&
          block.replyLength > kCommandDataSize) {
        __builtin_trap();
      }
    }
    return 0;
  }
  if (size < 2 || size > kWireReplySize) return 0;
  std::vector<std::uint8_t> reply(data, data + size);
  CommandBlock block{};
  if (Link_OpenReplyBody(reply.data(), reply.size() - 2, kKey, 0, block) == DEV_OK &&
      block.replyLength > kCommandDataSize) {
    __builtin_trap();
  }
  return 0;
}
