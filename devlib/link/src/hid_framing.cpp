/*
 * Splits an outgoing message into fixed-size HID output reports and reassembles the input reports
 * of a reply into a caller's area. Each report carries the total length big-endian at bytes 1-2,
 * the chunk's offset at 3-4, the chunk length at byte 6 and the chunk from byte 7. The assembler
 * copies each chunk to its offset and counts the bytes. Once the count reaches the total, it reads
 * the status word from the final chunk.
 */
#include "devlib/link/hid_framing.h"

#include <cstring>

#include "devlib/link/status.h"

namespace devlib {

std::size_t Hid_OutputReportCount(std::size_t total) {
  // Ceiling division: a total of kHidChunkMax + 1 needs two reports, and zero needs none.
  return (total + kHidChunkMax - 1) / kHidChunkMax;
}

std::size_t Hid_BuildOutputReport(const std::uint8_t* message, std::uint16_t total,
                                  std::uint16_t offset, std::uint8_t report[kHidReportSize]) {
  std::memset(report, 0, kHidReportSize);
  // An offset at or past the total gives an empty chunk instead of an underflowing subtraction.
  const std::size_t remaining = offset < total ? total - offset : 0;
  const std::size_t chunk = remaining < kHidChunkMax ? remaining : kHidChunkMax;
  report[0] = kHidOutputReportId;
  report[1] = static_cast<std::uint8_t>(total >> 8);
  report[2] = static_cast<std::uint8_t>(total);
  report[3] = static_cast<std::uint8_t>(offset >> 8);
  report[4] = static_cast<std::uint8_t>(offset);
  report[6] = static_cast<std::uint8_t>(chunk);
  if (chunk > 0) std::memcpy(report + 7, message + offset, chunk);
  return chunk;
}

HidReplyAssembler::Step HidReplyAssembler::Fail(std::uint32_t status) {
  failure_ = status;
  return Step::kFailed;
}

HidReplyAssembler::Step HidReplyAssembler::Add(const std::uint8_t report[kHidReportSize]) {
  const std::size_t total = (static_cast<std::size_t>(report[1]) << 8) | report[2];
  const std::size_t offset = (static_cast<std::size_t>(report[3]) << 8) | report[4];
  const std::size_t chunk = report[6];
  if (offset >= size_) return Fail(DEV_ERR_UNKNOWN);
  if (chunk > kHidChunkMax || offset + chunk > size_ || received_ + chunk > size_) {
    return Fail(DEV_ERR_COMM);
  }
  std::memcpy(area_ + offset, report + 7, chunk);
  received_ += chunk;
  // Completion rests on the byte count against the total of this report, not on which offsets were
  // covered.
  if (received_ < total) return Step::kMore;
  // The status word must sit whole in the final chunk.
  if (chunk < 2) return Fail(DEV_ERR_COMM);
  // Low byte first: a final chunk ending 0x00 0x90 gives 0x9000.
  statusWord_ = static_cast<std::uint16_t>(report[7 + chunk - 1] << 8 | report[7 + chunk - 2]);
  return Step::kComplete;
}

}  // namespace devlib
