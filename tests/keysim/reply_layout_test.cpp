// Reply layouts of both transports and the HID report framing.
#include <gtest/gtest.h>

#include "in_process_host.h"

namespace keysim::testkit {
namespace {

TEST(HidFraming, EverySizeRoundTrips) {
  for (std::size_t n = 1; n <= hid::kMaxTransfer; ++n) {
    Bytes message(n);
    for (std::size_t i = 0; i < n; ++i) message[i] = static_cast<std::uint8_t>(i ^ n);
    auto reports = hid::Frame(hid::kOutputReportId, message);
    ASSERT_EQ(reports.size(), (n + 57) / 58) << n;
    hid::Reassembler assembler(hid::kOutputReportId);
    for (std::size_t i = 0; i < reports.size(); ++i) {
      const hid::Report& r = reports[i];
      ASSERT_EQ(LoadBe16(&r[hid::kTotalAt]), n);
      ASSERT_EQ(LoadBe16(&r[hid::kOffsetAt]), i * 58);
      auto status = assembler.Add(r.data(), r.size());
      ASSERT_EQ(status, i + 1 == reports.size() ? hid::Reassembler::Status::kComplete
                                                : hid::Reassembler::Status::kIncomplete);
    }
    ASSERT_EQ(assembler.Take(), message) << n;
  }
}

TEST(HidFraming, KnownSizes) {
  EXPECT_EQ(hid::Frame(2, Bytes(1048)).size(), 19u);
  EXPECT_EQ(hid::Frame(2, Bytes(1048)).back()[hid::kLengthAt], 4);
  auto handshake = hid::Frame(2, Bytes(136));
  ASSERT_EQ(handshake.size(), 3u);
  EXPECT_EQ(handshake[2][hid::kLengthAt], 20);
  auto empty = hid::Frame(1, Bytes());
  ASSERT_EQ(empty.size(), 1u);
  EXPECT_EQ(LoadBe16(&empty[0][hid::kTotalAt]), 0);
  EXPECT_EQ(empty[0][hid::kLengthAt], 0);
}

TEST(HidFraming, ReassemblerRefusesBrokenFraming) {
  auto reports = hid::Frame(hid::kOutputReportId, Bytes(100, 7));
  struct Case {
    const char* what;
    std::function<void(hid::Report&)> edit;
  } cases[] = {
      {"input report id", [](hid::Report& r) { r[0] = 1; }},
      {"chunk length 0", [](hid::Report& r) { r[hid::kLengthAt] = 0; }},
      {"chunk length 59", [](hid::Report& r) { r[hid::kLengthAt] = 59; }},
      {"offset ahead", [](hid::Report& r) { StoreBe16(&r[hid::kOffsetAt], 58); }},
      {"total above 1048", [](hid::Report& r) { StoreBe16(&r[hid::kTotalAt], 1049); }},
      {"total 0", [](hid::Report& r) { StoreBe16(&r[hid::kTotalAt], 0); }},
  };
  for (const Case& c : cases) {
    hid::Reassembler assembler(hid::kOutputReportId);
    hid::Report first = reports[0];
    c.edit(first);
    EXPECT_EQ(assembler.Add(first.data(), first.size()), hid::Reassembler::Status::kMalformed)
        << c.what;
    // Afterwards a whole transfer goes through again.
    EXPECT_EQ(assembler.Add(reports[0].data(), reports[0].size()),
              hid::Reassembler::Status::kIncomplete);
    EXPECT_EQ(assembler.Add(reports[1].data(), reports[1].size()),
              hid::Reassembler::Status::kComplete);
  }
  hid::Reassembler assembler(hid::kOutputReportId);
  hid::Report second = reports[1];
  StoreBe16(&second[hid::kTotalAt], 99);
  assembler.Add(reports[0].data(), reports[0].size());
  EXPECT_EQ(assembler.Add(second.data(), second.size()), hid::Reassembler::Status::kMalformed);
}

struct LayoutCase {
  const char* what;
  Transport transport;
  Command command;
  std::size_t size;  // reply bytes
  Bytes tail;        // last bytes: [length field] and status word
};

class ReplyLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(ReplyLayout, MatchesTheTransport) {
  const LayoutCase& c = GetParam();
  InProcessHost host(c.transport);
  ASSERT_TRUE(host.Handshake());
  Outcome out = host.Send(c.command);
  ASSERT_EQ(out.kind, Outcome::Kind::kReply);
  ASSERT_EQ(out.reply.size(), c.size);
  EXPECT_EQ(Bytes(out.reply.end() - c.tail.size(), out.reply.end()), c.tail);
  if (c.size > 4) {  // the ciphertext decrypts to the reply data under the channel key
    Bytes plain = ChainDecryptReply(host.channel, out.reply.data(), c.size - 4);
    EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 32), Bytes(32, 0));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplyLayout,
    ::testing::Values(
        LayoutCase{
            "card data", Transport::kCard, MakeCommand(0x87, 0), 36, {0x20, 0x00, 0x90, 0x00}},
        LayoutCase{"card 1018 bytes",
                   Transport::kCard,
                   MakeCommand(0x31, 1, 0xFFFF, {0, 0, 0, 0, 0xFA, 0x03}),
                   1024 + 4,
                   {0xFA, 0x03, 0x90, 0x00}},
        LayoutCase{
            "card no data", Transport::kCard, MakeCommand(0x11), 4, {0x00, 0x00, 0x90, 0x00}},
        LayoutCase{"card error", Transport::kCard, MakeCommand(0x7F), 2, {0x69, 0x86}},
        LayoutCase{"hid data", Transport::kHid, MakeCommand(0x87, 0), 36, {0x20, 0x00, 0x00, 0x90}},
        LayoutCase{"hid no data", Transport::kHid, MakeCommand(0x11), 2, {0x00, 0x90}},
        LayoutCase{"hid error", Transport::kHid, MakeCommand(0x7F), 2, {0x86, 0x69}}),
    [](const auto& info) {
      std::string name = info.param.what;
      for (char& ch : name)
        if (ch == ' ') ch = '_';
      return name;
    });

TEST(ReplyLayout, RandomBytesOfOddLengthArePaddedAndCounted) {
  InProcessHost host(Transport::kCard);
  ASSERT_TRUE(host.Handshake());
  auto reply = host.Run(MakeCommand(0x12, 3, 13));
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 0x9000);
  EXPECT_EQ(reply->data.size(), 13u);
  Outcome out = host.Send(MakeCommand(0x12, 3, 13));
  EXPECT_EQ(out.reply.size(), 16u + 4);
}

}  // namespace
}  // namespace keysim::testkit
