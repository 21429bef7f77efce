// Update packets made with a mother key: the header command as the key receives it, and a
// packet series whose headers the key seals one exchange at a time.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devlib/link/status.h"
#include "devlib/pkt/update_packet.h"
#include "fake_key_transport.h"
#include "fake_packet_clock.h"
#include "packet_opener.h"
#include "wire_bytes.h"

namespace devlib::testkit {
namespace {

// The mother key's answer to a header command: the header sealed with the update key.
std::vector<std::uint8_t> SealAsMother(const SentCommand& sent) {
  // The key's reply is the shared update key's seal of the 128 data bytes the command carried, so
  // a test can recompute the expected sealed header from the recorded command alone.
  return pkttest::SharedUpdateKey().SealHeader(sent.block.data);
}

// With no file data the builder sends one header command and produces one packet: the sealed
// header followed by a zero payload area.
TEST(MotherPackets, TheHeaderCommandCarriesThePlainHeaderAndTheReplyBecomesTheSealedHeader) {
  pkttest::FakePacketClock clock;
  FakeKeyTransport key;
  key.AnswerWith(SealAsMother);
  const std::uint8_t hardwareId[8] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE};
  // Room for two packets, prefilled with 0xA5, so the test can show that only the first packet is
  // written and the second is left alone.
  std::vector<std::uint8_t> out(2 * kPacketSize, 0xA5);
  // Passed in as the buffer's capacity and read back as the number of bytes written.
  std::uint32_t length = static_cast<std::uint32_t>(out.size());
  ASSERT_EQ(Pkt_MakeUpdatePacketFromMother(key.Handle(), hardwareId, 3, 0, 0x1234, 0, nullptr, 0,
                                           nullptr, out.data(), length),
            DEV_OK);
  ASSERT_EQ(length, kPacketSize);
  ASSERT_EQ(key.SentCount(), 1u);
  const SentCommand& sent = key.Sent()[0];
  EXPECT_EQ(BlockFault(sent), "");
  // 8 header bytes plus 128 data bytes; 136 is already a multiple of 8, so there is no padding.
  EXPECT_EQ(sent.wireLength, 136u);
  // Value-initialised so every field the call does not set stays zero, including the payload
  // length and byte sum of an empty payload; the timestamp is the fake clock's start.
  UpdatePacketHeader plain{};
  plain.timeStamp = clock.start();
  std::memcpy(plain.hardwareId, hardwareId, 8);
  plain.function = 3;
  plain.fileId = 0x1234;
  const auto* plainBytes = reinterpret_cast<const std::uint8_t*>(&plain);
  EXPECT_EQ(WireBytes(sent), Cat({Header(0x61, 0, 0, 128), Bytes(plainBytes, plainBytes + 128)}));

  // The packet opens with exactly what the key returned for that header command.
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 128), SealAsMother(sent));
  // The remaining 896 bytes of the 1024-byte packet are zero because there is no data.
  EXPECT_EQ(Bytes(out.begin() + 128, out.begin() + kPacketSize), Bytes(896, 0));
  EXPECT_EQ(Bytes(out.begin() + kPacketSize, out.end()), Bytes(kPacketSize, 0xA5));
}

// 1000 bytes at most 896 to a packet split into chunks of 896 and 104, so there are two packets
// and two header commands.
TEST(MotherPackets, FileDataGoesInOneSealedPacketPerChunk) {
  pkttest::FakePacketClock clock;
  // The card transport kind checks the same exchanges under that transport's rules.
  FakeKeyTransport key(kTransportCard);
  key.AnswerWith(SealAsMother);
  const Bytes data = Counting(1000, 0x21);
  std::vector<std::uint8_t> out(4 * kPacketSize);
  std::uint32_t length = static_cast<std::uint32_t>(out.size());
  // A null hardware id becomes eight 0xFF bytes in each header.
  ASSERT_EQ(Pkt_MakeUpdatePacketFromMother(key.Handle(), nullptr, 2, 1, 0x2001, 16, data.data(),
                                           1000, nullptr, out.data(), length),
            DEV_OK);
  ASSERT_EQ(length, 2 * kPacketSize);
  ASSERT_EQ(key.SentCount(), 2u);
  // The packets are unsealed with the same update key and split into header and payload.
  const auto packets = pkttest::OpenPackets(pkttest::SharedUpdateKey(), out.data(), length);
  ASSERT_EQ(packets.size(), 2u);
  const std::uint16_t chunks[] = {896, 104};
  // The first chunk starts at the requested offset 16; the second starts at 16 + 896 = 912.
  const std::uint16_t offsets[] = {16, 16 + 896};
  for (std::size_t k = 0; k < 2; ++k) {
    SCOPED_TRACE(k);
    const SentCommand& sent = key.Sent()[k];
    EXPECT_EQ(BlockFault(sent), "");
    const Bytes wire = WireBytes(sent);
    ASSERT_EQ(wire.size(), 136u);
    EXPECT_EQ(Bytes(wire.begin(), wire.begin() + 8), Header(0x61, 0, 0, 128));
    // What the key was asked to seal is the header the packet carries.
    EXPECT_EQ(std::memcmp(sent.block.data, &packets[k].header, 128), 0);
    const UpdatePacketHeader& h = packets[k].header;
    EXPECT_EQ(h.function, 2);
    EXPECT_EQ(h.kind, 1);
    EXPECT_EQ(h.fileId, 0x2001);
    EXPECT_EQ(h.sequence, 0);
    // Each header takes the next clock value, so the second timestamp is start + 1.
    EXPECT_EQ(h.timeStamp, clock.start() + k);
    EXPECT_EQ(h.offset, offsets[k]);
    EXPECT_EQ(h.payloadLength, chunks[k]);
    EXPECT_EQ(Bytes(h.hardwareId, h.hardwareId + 8), Bytes(8, 0xFF));
    EXPECT_EQ(packets[k].payload, Bytes(data.begin() + (offsets[k] - 16),
                                        data.begin() + (offsets[k] - 16) + chunks[k]));
    // Each packet's payload area past its chunk is zero, for example the 792 bytes after the
    // 104-byte chunk.
    EXPECT_TRUE(packets[k].restIsZero);
    EXPECT_EQ(h.byteSum, pkttest::ByteSum(packets[k].payload));
  }
}

}  // namespace
}  // namespace devlib::testkit
