// Operations of several commands: chunked file and data-area reads and writes, the executable
// download and update packets.
#include <gtest/gtest.h>

#include <vector>

#include "devlib/cmd/commands.h"
#include "devlib/link/status.h"
#include "fake_key_transport.h"
#include "sample_records.h"
#include "wire_bytes.h"

namespace devlib::testkit {
namespace {

// Runs BlockFault on every recorded command and reports the index of any that is malformed.
void ExpectWellFormed(const FakeKeyTransport& key) {
  for (std::size_t i = 0; i < key.SentCount(); ++i) {
    EXPECT_EQ(BlockFault(key.Sent()[i]), "") << "command " << i;
  }
}

// One expected chunk command: the 16-bit position it names and how many bytes it moves.
struct Chunk {
  std::uint16_t offset;
  std::uint16_t length;
};

// ---- Chunked reads and writes ----

struct ChunkCase {
  const char* name;
  bool dataArea;
  // Offset and length of the whole call; the builder splits them into the expected chunks.
  std::int32_t offset;
  std::int32_t length;
  std::vector<Chunk> chunks;
};

// A chunk carries 6 position bytes (zero, offset, length) before any data, and 6 + 1018 = 1024 is
// the largest Lc, so chunks are at most 1018 bytes. For example, 0xFC00 + 1018 = 0xFFFA leaves 6
// bytes to reach 0x10000 exactly, and the data area's 8192 bytes take 8 × 1018 = 8144 plus 48.
const std::vector<ChunkCase> kChunkCases = {
    {"one full chunk", false, 0, 1018, {{0, 1018}}},
    {"one byte more", false, 0, 1019, {{0, 1018}, {1018, 1}}},
    {"two full chunks at 10", false, 10, 2036, {{10, 1018}, {1028, 1018}}},
    {"up to the end of the 16-bit range", false, 0xFC00, 1024, {{0xFC00, 1018}, {0xFFFA, 6}}},
    {"whole data area",
     true,
     0,
     8192,
     {{0, 1018},
      {1018, 1018},
      {2036, 1018},
      {3054, 1018},
      {4072, 1018},
      {5090, 1018},
      {6108, 1018},
      {7126, 1018},
      {8144, 48}}},
    {"last byte of the data area", true, 8191, 1, {{8191, 1}}},
};

TEST(ChunkedRead, EachChunkAsksForItsPlaceAndLandsThere) {
  for (const ChunkCase& c : kChunkCases) {
    SCOPED_TRACE(c.name);
    FakeKeyTransport key;
    const Bytes content = Counting(static_cast<std::size_t>(c.length), 0x21);
    for (const Chunk& chunk : c.chunks) {
      // Chunk offsets are absolute, so subtracting the call's offset gives the slice of content
      // this chunk's reply must hold.
      const std::size_t at = chunk.offset - static_cast<std::size_t>(c.offset);
      key.Reply(Bytes(content.begin() + at, content.begin() + at + chunk.length));
    }
    // Prefilled with 0xCC so a chunk that landed in the wrong place, or not at all, would show.
    Bytes out(static_cast<std::size_t>(c.length), 0xCC);
    const std::uint32_t status =
        c.dataArea ? Cmd_ReadData(key.Record(), c.offset, out.data(), c.length)
                   : Cmd_ReadFile(key.Record(), 0x1001, static_cast<std::uint16_t>(c.offset),
                                  out.data(), c.length);
    ASSERT_EQ(status, DEV_OK);
    EXPECT_EQ(out, content);
    ASSERT_EQ(key.SentCount(), c.chunks.size());
    ExpectWellFormed(key);
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      // The data area is addressed with P3 0xFFFF; file reads name file 0x1001.
      const std::uint16_t p3 = c.dataArea ? 0xFFFF : 0x1001;
      EXPECT_EQ(
          WireBytes(key.Sent()[i]),
          Wire(0x31, 1, p3, Cat({Le16(0), Le16(c.chunks[i].offset), Le16(c.chunks[i].length)})))
          << "chunk " << i;
    }
  }
}

TEST(ChunkedWrite, EachChunkCarriesItsPlaceAndBytes) {
  for (const ChunkCase& c : kChunkCases) {
    SCOPED_TRACE(c.name);
    FakeKeyTransport key;
    const Bytes content = Counting(static_cast<std::size_t>(c.length), 0x37);
    const std::uint32_t status =
        c.dataArea ? Cmd_WriteData(key.Record(), c.offset, content.data(), c.length)
                   : Cmd_WriteFile(key.Record(), 1, 0x1001, static_cast<std::uint16_t>(c.offset),
                                   content.data(), c.length);
    ASSERT_EQ(status, DEV_OK);
    ASSERT_EQ(key.SentCount(), c.chunks.size());
    ExpectWellFormed(key);
    for (std::size_t i = 0; i < c.chunks.size(); ++i) {
      // Index into content of this chunk's bytes, which must follow its position triple on the
      // wire.
      const std::size_t at = c.chunks[i].offset - static_cast<std::size_t>(c.offset);
      const Bytes part(content.begin() + at, content.begin() + at + c.chunks[i].length);
      const std::uint16_t p3 = c.dataArea ? 0xFFFF : 0x1001;
      EXPECT_EQ(WireBytes(key.Sent()[i]),
                Wire(0x32, 1, p3,
                     Cat({Le16(0), Le16(c.chunks[i].offset), Le16(c.chunks[i].length), part})))
          << "chunk " << i;
    }
  }
}

// Each range must be refused by all four builders before anything is sent. 0xFFFF + 2 and 0xFC01 +
// 1024 both reach 0x10001, past the 16-bit range; 1 + 0x7FFFFFFF is past the int32 range; zero and
// negative lengths are refused as well.
TEST(ChunkedAccess, ARangeThatWouldWrapTheSixteenBitPositionIsRefusedBeforeSending) {
  struct Range {
    std::int32_t offset, length;
  };
  for (const Range r : {Range{0xFFFF, 2}, Range{0xFC01, 1024}, Range{0, 0x10001},
                        Range{1, 0x7FFFFFFF}, Range{0, 0}, Range{0, -5}}) {
    SCOPED_TRACE(::testing::Message() << "offset " << r.offset << " length " << r.length);
    FakeKeyTransport key;
    Bytes buffer(1024, 0xCC);
    // Every offset here fits 16 bits, so the file builders see the same offset as the data-area
    // builders.
    const auto offset16 = static_cast<std::uint16_t>(r.offset);
    EXPECT_EQ(Cmd_ReadFile(key.Record(), 0x1001, offset16, buffer.data(), r.length),
              DEV_ERR_INVALID_PARAM);
    EXPECT_EQ(Cmd_WriteFile(key.Record(), 1, 0x1001, offset16, buffer.data(), r.length),
              DEV_ERR_INVALID_PARAM);
    EXPECT_EQ(Cmd_ReadData(key.Record(), r.offset, buffer.data(), r.length), DEV_ERR_INVALID_PARAM);
    EXPECT_EQ(Cmd_WriteData(key.Record(), r.offset, buffer.data(), r.length),
              DEV_ERR_INVALID_PARAM);
    EXPECT_EQ(key.SentCount(), 0u);
    EXPECT_EQ(buffer, Repeat(1024, 0xCC));
  }
}

// The first chunk succeeds and the second fails, so the third of the 3000-byte read is never sent.
// The first 1018 bytes keep the delivered data and the rest stays 0xCC.
TEST(ChunkedRead, TheFirstFailureEndsTheReadAndEarlierChunksStay) {
  FakeKeyTransport key;
  key.Reply(Counting(1018, 1));
  key.Fail(DEV_ERR_SECURITY_STATUS);
  Bytes out(3000, 0xCC);
  EXPECT_EQ(Cmd_ReadFile(key.Record(), 0x1001, 0, out.data(), 3000), DEV_ERR_SECURITY_STATUS);
  EXPECT_EQ(key.SentCount(), 2u);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 1018), Counting(1018, 1));
  EXPECT_EQ(Bytes(out.begin() + 1018, out.end()), Repeat(3000 - 1018, 0xCC));
}

// For a one-chunk read of 100 bytes, a reply that is empty, one byte short, one byte long or far
// longer is refused, and even a short reply is not copied in part.
TEST(ChunkedRead, AChunkReplyOfAnotherLengthEndsTheReadWithoutWritingPastIt) {
  for (const std::size_t replied :
       {std::size_t{0}, std::size_t{99}, std::size_t{101}, std::size_t{1040}}) {
    FakeKeyTransport key;
    key.Reply(Repeat(replied, 0xEE));
    Bytes out(100, 0xCC);
    EXPECT_EQ(Cmd_ReadFile(key.Record(), 0x1001, 0, out.data(), 100), DEV_ERR_LENGTH) << replied;
    EXPECT_EQ(out, Repeat(100, 0xCC)) << replied;
  }
}

// 3000 bytes would take chunks of 1018, 1018 and 964; the failing second command means the third
// is never sent.
TEST(ChunkedWrite, TheFirstFailureEndsTheWrite) {
  FakeKeyTransport key;
  key.Reply({});
  key.Fail(DEV_ERR_FILE_NOT_FOUND);
  const Bytes data(3000, 1);
  EXPECT_EQ(Cmd_WriteData(key.Record(), 0, data.data(), 3000), DEV_ERR_FILE_NOT_FOUND);
  EXPECT_EQ(key.SentCount(), 2u);
}

// A private key file (type 2) of 520 bytes goes in one command with Lc 6 + 520 = 526, and only for
// bit lengths 1024 and 2048.
TEST(WriteFile, APrivateKeyGoesInOneCommandOnlyWithAKnownBitLength) {
  for (const std::uint32_t bits : {1024u, 2048u}) {
    FakeKeyTransport key;
    const RsaPrivateKey rsa = SampleRsaKey(bits);
    ASSERT_EQ(Cmd_WriteFile(key.Record(), 2, 0x2001, 0, BytesOf(rsa).data(), 520), DEV_OK);
    ASSERT_EQ(key.SentCount(), 1u);
    EXPECT_EQ(key.Sent()[0].block.lc, 526);
    EXPECT_EQ(
        WireBytes(key.Sent()[0]),
        Wire(0x32, 2, 0x2001, Cat({Le16(0), Le16(0), Le16(520), RsaPrivateWire(bits, 65537)})));
  }
  // Any other bit length in the record is refused before sending, whatever the rest of the record
  // holds.
  for (const std::uint32_t bits : {0u, 512u, 1023u, 4096u}) {
    FakeKeyTransport key;
    RsaPrivateKey rsa = SampleRsaKey(1024);
    rsa.publicKey.bitLength = bits;
    EXPECT_EQ(Cmd_WriteFile(key.Record(), 2, 0x2001, 0, BytesOf(rsa).data(), 520),
              DEV_ERR_INVALID_PARAM)
        << bits;
    EXPECT_EQ(key.SentCount(), 0u);
  }
}

// ---- Executable download ----

struct Exe {
  std::uint16_t id;
  std::uint8_t callLimit;
  Bytes image;
};

// Each image is followed in memory by bytes that must never reach the key.
struct ExeList {
  // Each stored image is followed by seven 0xEE bytes, and imageLength counts them. A builder that
  // read past wFileSize would therefore put 0xEE on the wire, which the expected bytes would
  // reveal.
  explicit ExeList(const std::vector<Exe>& exes) {
    for (const Exe& e : exes) {
      Bytes stored = e.image;
      stored.insert(stored.end(), 7, 0xEE);
      storage.push_back(stored);
    }
    for (std::size_t i = 0; i < exes.size(); ++i) {
      ResolvedExeFile entry{};
      entry.info.wFileSize = static_cast<std::uint16_t>(exes[i].image.size());
      entry.info.wFileID = exes[i].id;
      entry.info.bCallLimit = exes[i].callLimit;
      entry.info.imageRef = 0xDEAD0000u + static_cast<std::uint32_t>(i);
      entry.image = storage[i].data();
      entry.imageLength = static_cast<std::uint32_t>(storage[i].size());
      list.push_back(entry);
    }
  }
  // Returned as int32 to match the count parameter the builder takes.
  std::int32_t Count() const { return static_cast<std::int32_t>(list.size()); }
  std::vector<Bytes> storage;
  std::vector<ResolvedExeFile> list;
};

// One 8-byte directory entry: id, call limit, offset and stored size as little-endian 16-bit
// values.
Bytes DirEntry(std::uint16_t id, std::uint16_t limit, std::uint16_t offset, std::uint16_t size) {
  return Cat({Le16(id), Le16(limit), Le16(offset), Le16(size)});
}

// Images of 5, 8 and 1 bytes are stored as 8, 8 and 4 bytes (rounded up to 4 with zeros) at
// offsets 0, 8 and 16. They are sent as a begin command, one 20-byte chunk at offset 0, and a
// directory of 64 entries, where unused entries are all 0xFF.
TEST(DownloadExeFile, ThreeImagesAreLaidEndToEndAtMultiplesOfFourWithZeroPadding) {
  FakeKeyTransport key;
  ExeList exes({{0x0101, 3, Counting(5, 0x10)},
                {0x0102, 0, Counting(8, 0x20)},
                {0x0103, 255, Counting(1, 0x30)}});
  ASSERT_EQ(Cmd_DownloadExeFile(key.Record(), exes.list.data(), exes.Count()), DEV_OK);
  ASSERT_EQ(key.SentCount(), 3u);
  ExpectWellFormed(key);
  EXPECT_EQ(WireBytes(key.Sent()[0]), Wire(0x49, 0, 0));
  EXPECT_EQ(WireBytes(key.Sent()[1]), Wire(0x49, 1, 0,
                                           Cat({Counting(5, 0x10), Repeat(3, 0), Counting(8, 0x20),
                                                Counting(1, 0x30), Repeat(3, 0)})));
  EXPECT_EQ(WireBytes(key.Sent()[2]),
            Wire(0x49, 2, 0,
                 Cat({DirEntry(0x0101, 3, 0, 8), DirEntry(0x0102, 0, 8, 8),
                      DirEntry(0x0103, 255, 16, 4), Repeat(61 * 8, 0xFF)})));
  // 64 entries × 8 bytes = 512 data bytes plus the 8-byte header.
  EXPECT_EQ(key.Sent()[2].wireLength, 520);
}

// 0xFFFC + 3 rounded up to 4 gives exactly 65536 bytes: 64 chunks of 1024, where chunk i names
// offset i × 1024. Together with the begin and directory commands that makes 66 commands.
TEST(DownloadExeFile, ExactlySixtyFourKibibytesGoInSixtyFourChunks) {
  FakeKeyTransport key;
  // Stored sizes 0xFFFC + 4 = 65536.
  ExeList exes({{1, 0, Counting(0xFFFC, 0)}, {2, 0, Counting(3, 0x77)}});
  ASSERT_EQ(Cmd_DownloadExeFile(key.Record(), exes.list.data(), exes.Count()), DEV_OK);
  ASSERT_EQ(key.SentCount(), 1u + 64u + 1u);
  ExpectWellFormed(key);
  // The expected image stream is both images plus the single zero that pads the 3-byte image to 4.
  Bytes images = Cat({Counting(0xFFFC, 0), Counting(3, 0x77), {0}});
  for (std::size_t i = 0; i < 64; ++i) {
    const Bytes part(images.begin() + i * 1024, images.begin() + (i + 1) * 1024);
    EXPECT_EQ(WireBytes(key.Sent()[1 + i]),
              Wire(0x49, 1, static_cast<std::uint16_t>(i * 1024), part))
        << "chunk " << i;
  }
  EXPECT_EQ(
      WireBytes(key.Sent()[65]),
      Wire(0x49, 2, 0,
           Cat({DirEntry(1, 0, 0, 0xFFFC), DirEntry(2, 0, 0xFFFC, 4), Repeat(62 * 8, 0xFF)})));
}

// 0xFFFC + 8 (5 rounded up) = 65540 exceeds 65536 and is refused with DEV_ERR_BUFFER. An image of
// 0xFFFD bytes is refused as an invalid parameter instead, and so are equal ids, in any position.
TEST(DownloadExeFile, RefusalsComeBeforeAnythingIsSent) {
  const Bytes big(0xFFFD, 1);
  struct Refusal {
    const char* name;
    std::vector<Exe> exes;
    std::uint32_t status;
  };
  const std::vector<Refusal> refusals = {
      {"stored sizes of 65540 bytes",
       {{1, 0, Counting(0xFFFC)}, {2, 0, Counting(5)}},
       DEV_ERR_BUFFER},
      {"an image of 0xFFFD bytes", {{1, 0, Counting(4)}, {2, 0, big}}, DEV_ERR_INVALID_PARAM},
      {"two equal file ids",
       {{7, 0, Counting(4)}, {8, 0, Counting(4)}, {7, 1, Counting(4)}},
       DEV_ERR_INVALID_PARAM},
      // Equal ids are found before the sizes are added up.
      {"equal ids and too many bytes",
       {{7, 0, Counting(0xFFFC)}, {7, 0, Counting(0xFFFC)}},
       DEV_ERR_INVALID_PARAM},
  };
  for (const Refusal& r : refusals) {
    FakeKeyTransport key;
    ExeList exes(r.exes);
    EXPECT_EQ(Cmd_DownloadExeFile(key.Record(), exes.list.data(), exes.Count()), r.status)
        << r.name;
    EXPECT_EQ(key.SentCount(), 0u) << r.name;
  }
}

// An entry whose wFileSize exceeds its imageLength, or whose image is null, is refused before any
// command is sent.
TEST(DownloadExeFile, AnEntryClaimingMoreBytesThanItsImageHoldsIsRefused) {
  FakeKeyTransport key;
  ExeList exes({{1, 0, Counting(8)}, {2, 0, Counting(8)}});
  exes.list[1].imageLength = 7;
  exes.list[1].info.wFileSize = 8;
  EXPECT_EQ(Cmd_DownloadExeFile(key.Record(), exes.list.data(), 2), DEV_ERR_INVALID_PARAM);
  exes.list[1].imageLength = 8;
  exes.list[1].image = nullptr;
  EXPECT_EQ(Cmd_DownloadExeFile(key.Record(), exes.list.data(), 2), DEV_ERR_INVALID_PARAM);
  EXPECT_EQ(key.SentCount(), 0u);
}

// A 1500-byte image needs a begin command, chunks of 1024 and 476, and a directory. If the command
// at index k fails, k + 1 commands are sent and its status is returned.
TEST(DownloadExeFile, TheFirstFailingCommandEndsTheDownload) {
  struct Stop {
    std::size_t failingCommand;  // 0 begin, 1.. chunks, last the directory
    std::size_t sent;
  };
  for (const Stop s : {Stop{0, 1}, Stop{1, 2}, Stop{2, 3}, Stop{3, 4}}) {
    FakeKeyTransport key;
    ExeList exes({{1, 0, Counting(1500)}});  // begin, two chunks, directory
    // Queues success for each command before the failing one.
    for (std::size_t i = 0; i < s.failingCommand; ++i) key.Reply({});
    key.Fail(DEV_ERR_NOT_ALLOWED);
    EXPECT_EQ(Cmd_DownloadExeFile(key.Record(), exes.list.data(), 1), DEV_ERR_NOT_ALLOWED);
    EXPECT_EQ(key.SentCount(), s.sent);
  }
}

// ---- Update packets ----

TEST(Update, OneCommandPerPacketUntilTheFirstFailure) {
  // 3072 bytes are three 1024-byte packets, each sent alone with Lc 1024, giving 1032 bytes on the
  // wire.
  const Bytes packets = Counting(3072, 9);
  {
    FakeKeyTransport key;
    ASSERT_EQ(Cmd_Update(key.Record(), packets.data(), 3072), DEV_OK);
    ASSERT_EQ(key.SentCount(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(
          WireBytes(key.Sent()[i]),
          Wire(0x61, 1, 0, Bytes(packets.begin() + i * 1024, packets.begin() + (i + 1) * 1024)));
      EXPECT_EQ(key.Sent()[i].wireLength, 1032);
    }
  }
  {
    FakeKeyTransport key;
    key.Reply({});
    key.Fail(DEV_ERR_CONDITIONS);
    // The second packet fails, so the third is never sent.
    EXPECT_EQ(Cmd_Update(key.Record(), packets.data(), 3072), DEV_ERR_CONDITIONS);
    EXPECT_EQ(key.SentCount(), 2u);
  }
  // A length that is not a positive multiple of 1024 is refused before sending.
  for (const std::int32_t length : {0, 1023, 1025, -1024}) {
    FakeKeyTransport key;
    EXPECT_EQ(Cmd_Update(key.Record(), packets.data(), length), DEV_ERR_INVALID_PARAM) << length;
    EXPECT_EQ(key.SentCount(), 0u);
  }
}

}  // namespace
}  // namespace devlib::testkit
