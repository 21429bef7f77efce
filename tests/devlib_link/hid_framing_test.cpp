/*
 * Tests HID report framing in both directions. Fragment splits a message into output reports with
 * Hid_BuildOutputReport, KeyReports relabels them as input reports, and HidReplyAssembler must
 * rebuild them inside a bounded area. Each report carries the total length in bytes 1 and 2 and
 * the offset in bytes 3 and 4, both big-endian, then the chunk length in byte 6 and the data from
 * byte 7.
 */
#include "devlib/link/hid_framing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devlib/link/byte_helpers.h"
#include "devlib/link/status.h"

namespace devlib {

namespace {

using Report = std::vector<std::uint8_t>;

std::vector<Report> Fragment(const std::vector<std::uint8_t>& message) {
  std::vector<Report> reports;
  const auto total = static_cast<std::uint16_t>(message.size());
  // Each report takes the next kHidChunkMax bytes of offset. With 58-byte chunks, a 136-byte
  // message gives offsets 0, 58 and 116.
  for (std::uint16_t offset = 0; offset < total; offset += kHidChunkMax) {
    Report report(kHidReportSize);
    Hid_BuildOutputReport(message.data(), total, offset, report.data());
    reports.push_back(report);
  }
  return reports;
}

// Input reports as the key sends them.
std::vector<Report> KeyReports(const std::vector<std::uint8_t>& reply) {
  auto reports = Fragment(reply);
  // Only byte 0, the report id, is changed; the rest of each report stays as Fragment built it.
  for (auto& r : reports) r[0] = kHidInputReportId;
  return reports;
}

std::vector<std::uint8_t> Pattern(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  return bytes;
}

TEST(HidFraming, ReportCountsAndChunkSizes) {
  struct Case {
    std::size_t sendLength;
    std::size_t total;
    std::vector<std::size_t> chunks;
  };
  // Lengths are first rounded up to a multiple of 8, so 9 becomes 16. 136 splits as 58+58+20, and
  // 1048 gives 18 full chunks (1044 bytes) plus a 4-byte chunk, which is appended below.
  const Case cases[] = {
      {8, 8, {8}},
      {9, 16, {16}},
      {136, 136, {58, 58, 20}},
      {1048, 1048, std::vector<std::size_t>(18, 58)},
  };
  for (const Case& c : cases) {
    const std::size_t total = Link_RoundUp(static_cast<std::uint32_t>(c.sendLength), 8);
    ASSERT_EQ(total, c.total);
    const auto reports = Fragment(Pattern(total));
    std::vector<std::size_t> expected = c.chunks;
    if (c.sendLength == 1048) expected.push_back(4);
    ASSERT_EQ(reports.size(), expected.size()) << c.sendLength;
    EXPECT_EQ(Hid_OutputReportCount(total), expected.size());
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const Report& r = reports[i];
      EXPECT_EQ(r[0], kHidOutputReportId);
      EXPECT_EQ((r[1] << 8) | r[2], static_cast<int>(total));
      EXPECT_EQ((r[3] << 8) | r[4], static_cast<int>(i * 58));
      EXPECT_EQ(r[5], 0);
      EXPECT_EQ(r[6], expected[i]);
      // Every byte after the chunk's data must be zero.
      for (std::size_t j = 7 + r[6]; j < kHidReportSize; ++j) EXPECT_EQ(r[j], 0);
    }
  }
}

TEST(HidFraming, ReassemblesEveryReplySize) {
  // Covers every reply size from 2 up to the 1040-byte area.
  for (std::size_t size = 2; size <= kHidChunkMax * 18 + 2 && size <= 1040; ++size) {
    const auto reply = Pattern(size);
    std::vector<std::uint8_t> area(1040, 0xEE);
    HidReplyAssembler assembler(area.data(), area.size());
    HidReplyAssembler::Step step = HidReplyAssembler::Step::kMore;
    const auto reports = KeyReports(reply);
    for (const auto& r : reports) {
      ASSERT_EQ(step, HidReplyAssembler::Step::kMore);
      step = assembler.Add(r.data());
    }
    // Size 59 splits as 58+1, so the last report holds one byte and the two status bytes would
    // fall in different reports. The assembler must fail.
    if (reports.back()[6] < 2) {
      // The status word would be split over two reports.
      EXPECT_EQ(step, HidReplyAssembler::Step::kFailed) << size;
      EXPECT_EQ(assembler.failure(), DEV_ERR_COMM);
      continue;
    }
    ASSERT_EQ(step, HidReplyAssembler::Step::kComplete) << size;
    EXPECT_EQ(assembler.received(), size);
    EXPECT_TRUE(std::equal(reply.begin(), reply.end(), area.begin()));
    // The status word is read from the last two bytes, with the last byte as the high byte. For
    // size 2 the pattern is 3, 10, which gives 0x0A03.
    EXPECT_EQ(assembler.statusWord(), (reply[size - 1] << 8) | reply[size - 2]);
  }
}

TEST(HidFraming, HostileReportsNeverWriteOutsideTheArea) {
  struct Case {
    const char* what;
    std::uint16_t total, offset;
    std::uint8_t chunk;
    std::uint32_t failure;
  };
  // Each case sends one report. A chunk over 58 bytes or ending past 1040 fails with DEV_ERR_COMM,
  // an offset at or past the area's end fails with DEV_ERR_UNKNOWN, and a one-byte final chunk
  // fails with DEV_ERR_COMM.
  const Case cases[] = {
      {"chunk longer than 58", 100, 0, 59, DEV_ERR_COMM},
      {"chunk ending beyond the area", 1040, 1000, 58, DEV_ERR_COMM},
      {"offset at the end of the area", 1040, 1040, 2, DEV_ERR_UNKNOWN},
      {"offset far beyond", 2000, 0xFFFF, 10, DEV_ERR_UNKNOWN},
      {"final chunk of one byte", 1, 0, 1, DEV_ERR_COMM},
  };
  for (const Case& c : cases) {
    // The assembler is told the area is 1040 bytes. The 64 bytes after it act as a guard and must
    // still be 0xEE.
    std::vector<std::uint8_t> guarded(1040 + 64, 0xEE);
    HidReplyAssembler assembler(guarded.data(), 1040);
    Report r(kHidReportSize, 0x77);
    r[0] = kHidInputReportId;
    r[1] = c.total >> 8;
    r[2] = c.total & 0xFF;
    r[3] = c.offset >> 8;
    r[4] = c.offset & 0xFF;
    r[6] = c.chunk;
    EXPECT_EQ(assembler.Add(r.data()), HidReplyAssembler::Step::kFailed) << c.what;
    EXPECT_EQ(assembler.failure(), c.failure) << c.what;
    for (std::size_t i = 1040; i < guarded.size(); ++i) ASSERT_EQ(guarded[i], 0xEE) << c.what;
  }
}

// Sending the same 58 bytes at offset 0 under a total of 0xFFFF must still end in failure within
// 100 reports, with received() never above 1040.
TEST(HidFraming, RepeatedChunksCannotOverrunTheArea) {
  std::vector<std::uint8_t> area(1040);
  HidReplyAssembler assembler(area.data(), area.size());
  Report r(kHidReportSize, 0);
  r[0] = kHidInputReportId;
  r[1] = 0xFF;  // claims a huge reply
  r[2] = 0xFF;
  r[6] = 58;  // always at offset 0
  HidReplyAssembler::Step step = HidReplyAssembler::Step::kMore;
  int reports = 0;
  while (step == HidReplyAssembler::Step::kMore && reports < 100) {
    step = assembler.Add(r.data());
    ++reports;
  }
  EXPECT_EQ(step, HidReplyAssembler::Step::kFailed);
  EXPECT_EQ(assembler.failure(), DEV_ERR_COMM);
  EXPECT_LE(assembler.received(), 1040u);
}

}  // namespace

}  // namespace devlib
