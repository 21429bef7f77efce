// HID report framing of the key's transfers, as pure code over byte buffers.
//
// A transfer is cut into 65-byte reports of at most 58 bytes each: byte 0 report id, bytes
// 1..2 total length and 3..4 chunk offset (both big-endian), byte 6 chunk length, bytes 7..64
// the chunk. The reply comes back the same way and is reassembled into the block's data area.
#pragma once

#include <cstddef>
#include <cstdint>

namespace devlib {

constexpr std::size_t kHidReportSize = 65;
constexpr std::size_t kHidChunkMax = 58;
constexpr std::uint8_t kHidOutputReportId = 2;
constexpr std::uint8_t kHidInputReportId = 1;

// Output reports needed to send total bytes.
std::size_t Hid_OutputReportCount(std::size_t total);

// Writes the output report that carries message[offset..] of a total-byte transfer into report
// (all 65 bytes written) and returns its chunk length. offset must be below total.
std::size_t Hid_BuildOutputReport(const std::uint8_t* message, std::uint16_t total,
                                  std::uint16_t offset, std::uint8_t report[kHidReportSize]);

// Reassembles input reports into a data area. Whatever the reports say, nothing is written
// outside the area: a chunk longer than 58 bytes or ending beyond the area, more bytes than
// the area holds, or a final chunk too short to carry the whole status word fail with
// DEV_ERR_COMM; a chunk offset at or beyond the area fails with DEV_ERR_UNKNOWN.
class HidReplyAssembler {
 public:
  enum class Step { kMore, kComplete, kFailed };

  HidReplyAssembler(std::uint8_t* area, std::size_t areaSize) : area_(area), size_(areaSize) {}

  Step Add(const std::uint8_t report[kHidReportSize]);

  std::uint32_t failure() const { return failure_; }
  // Bytes received in all chunks, status word included.
  std::size_t received() const { return received_; }
  // The last two bytes of the final chunk: status word, low byte first on the wire.
  std::uint16_t statusWord() const { return statusWord_; }

 private:
  Step Fail(std::uint32_t status);

  std::uint8_t* area_;
  std::size_t size_;
  std::size_t received_ = 0;
  std::uint16_t statusWord_ = 0;
  std::uint32_t failure_ = 0;
};

}  // namespace devlib
