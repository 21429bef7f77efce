// Packets of every function, opened with OpenSSL as a key would open them.
#include "devlib/pkt/update_packet.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "devlib/link/status.h"
#include "fake_packet_clock.h"
#include "packet_opener.h"

namespace {

using namespace devlib;
using pkttest::ByteSum;
using pkttest::FakePacketClock;
using pkttest::OpenedPacket;
using pkttest::SharedUpdateKey;

constexpr std::uint8_t kFill = 0xA5;  // output bytes no packet has written

std::vector<std::uint8_t> Pattern(std::size_t length, unsigned seed) {
  std::vector<std::uint8_t> data(length);
  for (std::size_t i = 0; i < length; ++i) data[i] = static_cast<std::uint8_t>(i * 7 + seed);
  return data;
}

// The defaults make a single packet with no payload (function 3) into 128 KiB of room.
struct Request {
  std::uint32_t function = 3;
  std::uint32_t kind = 0;
  std::uint16_t fileId = 0;
  std::int32_t offset = 0;
  std::vector<std::uint8_t> data;
  std::int32_t length = -1;  // -1: the data's size
  const std::uint8_t* hardwareId = nullptr;
  const ResolvedExeFile* executables = nullptr;
  std::uint32_t capacity = 128 * 1024;
  bool nullOutput = false;
};

struct Made {
  std::uint32_t status;
  std::vector<std::uint8_t> output;
  std::uint32_t outputLength;
  std::vector<std::uint32_t> sleeps;
  std::uint32_t start;
  // Nothing is opened on failure, since the output length is not a packet count then.
  std::vector<OpenedPacket> Open() const {
    return pkttest::OpenPackets(SharedUpdateKey(), output.data(),
                                status == DEV_OK ? outputLength : 0);
  }
};

// A fresh FakePacketClock per call, so sleeps and the start time belong to this call alone.
// outputLength goes in as the capacity and comes back as the bytes written.
Made Make(const Request& r, const RsaPublicKey& key = SharedUpdateKey().publicKey()) {
  FakePacketClock clock;
  Made made{};
  made.output.assign(r.capacity, kFill);
  made.outputLength = r.capacity;
  const std::int32_t length = r.length >= 0 ? r.length : static_cast<std::int32_t>(r.data.size());
  made.status =
      Pkt_MakeUpdatePacket(7, r.hardwareId, r.function, r.kind, r.fileId, r.offset,
                           r.data.empty() ? nullptr : r.data.data(), length, r.executables, key,
                           r.nullOutput ? nullptr : made.output.data(), made.outputLength);
  made.sleeps = clock.sleeps();
  made.start = clock.start();
  return made;
}

// True for zero length.
bool AllBytes(const std::uint8_t* bytes, std::size_t length, std::uint8_t value) {
  for (std::size_t i = 0; i < length; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

// Rules every packet meets: zero bytes where zero is expected, function, kind and file id echoed,
// and a zero payload area past the payload. Without payload, the key and byte sum are zero; with
// payload, every key byte is non-zero and byteSum is the sum of the deciphered payload.
void ExpectHeaderBasics(const OpenedPacket& p, const Request& r) {
  EXPECT_TRUE(AllBytes(p.header.zero, 4, 0));
  EXPECT_EQ(p.header.function, r.function);
  EXPECT_EQ(p.header.kind, r.kind);
  EXPECT_EQ(p.header.fileId, r.fileId);
  EXPECT_TRUE(p.restIsZero);
  if (p.header.payloadLength == 0) {
    EXPECT_TRUE(AllBytes(p.header.packetKey, kPacketKeySize, 0));
    EXPECT_EQ(p.header.byteSum, 0u);
  } else {
    for (std::uint8_t b : p.header.packetKey) EXPECT_NE(b, 0);
    EXPECT_EQ(p.header.byteSum, ByteSum(p.payload));
  }
}

// Little-endian: 0x12345678 gives 78 56 34 12, the `value` bytes below.
std::vector<std::uint8_t> Le32(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

TEST(UpdatePacketKey, LoadPubKeyTakesTheFirst128ModulusBytesAndABigEndianExponent) {
  RsaPublicKey key{};
  key.bitLength = 1024;
  key.exponent = 0x01020304;
  for (int i = 0; i < 256; ++i) key.modulus[i] = static_cast<std::uint8_t>(i + 1);
  HostRsaKey host;
  // Filled with 0xEE so every byte checked afterwards must have been written by Pkt_LoadPubKey.
  std::memset(&host, 0xEE, sizeof host);
  Pkt_LoadPubKey(key, host);
  EXPECT_EQ(host.bitLength, 1024u);
  EXPECT_EQ(std::memcmp(host.modulus, key.modulus, 128), 0);
  EXPECT_TRUE(AllBytes(host.exponent, 124, 0));
  // 0x01020304 lands big-endian in the last four of 128 bytes, after 124 zero bytes.
  EXPECT_EQ(host.exponent[124], 0x01);
  EXPECT_EQ(host.exponent[125], 0x02);
  EXPECT_EQ(host.exponent[126], 0x03);
  EXPECT_EQ(host.exponent[127], 0x04);
}

TEST(UpdatePacketKey, RandomKeysAreNonZeroAndNeverRepeat) {
  // Every draw must be new: 300 draws give 300 distinct keys.
  std::set<std::vector<std::uint8_t>> seen;
  for (int draw = 0; draw < 300; ++draw) {
    std::uint8_t key[kPacketKeySize];
    ASSERT_TRUE(Pkt_RandomKey(key));
    for (std::uint8_t b : key) ASSERT_NE(b, 0);
    seen.insert(std::vector<std::uint8_t>(key, key + kPacketKeySize));
  }
  EXPECT_EQ(seen.size(), 300u);
}

TEST(UpdatePacketClock, SystemClockGivesTheCurrentUtcSeconds) {
  // Read before Pkt_UtcNow so the result cannot be earlier, with two seconds allowed for a tick in
  // between.
  const std::uint32_t before = static_cast<std::uint32_t>(std::time(nullptr));
  const std::uint32_t now = Pkt_UtcNow();
  EXPECT_GE(now, before);
  EXPECT_LE(now, before + 2);
  // With no fake clock installed, the active clock is the system clock.
  EXPECT_EQ(&Pkt_Clock(), &Pkt_SystemClock());
}

// One packet without payload; the operation data as the function fills it. `timeAt` marks
// where the current time goes (-1: nowhere).
TEST(UpdatePackets, SinglePacketFunctionsCarryTheirOperationData) {
  const std::vector<std::uint8_t> dataAttr = {0x00, 0x10, 0, 0, 0x11, 0x00, 0x22, 0x00};
  const std::vector<std::uint8_t> priKeyAttr = {2, 0, 0, 4, 5, 0, 0, 0, 0, 1, 1, 0};
  const std::vector<std::uint8_t> keyAttr = {16, 0, 0, 0, 3, 0, 0, 0};
  const std::vector<std::uint8_t> dataLic = {0x33, 0x00, 0x44, 0x00};
  const std::vector<std::uint8_t> priLicNotPriv = {9, 0, 0, 0, 0, 1, 1, 0};
  const std::vector<std::uint8_t> priLicPriv = {9, 0, 0, 0, 1, 1, 1, 0};
  const std::vector<std::uint8_t> exeLic = {0x55, 0x66};
  const std::vector<std::uint8_t> value = {0x78, 0x56, 0x34, 0x12};
  struct Case {
    const char* name;
    std::uint32_t function, kind;
    std::vector<std::uint8_t> data, expectedOp;
    int timeAt;
  };
  // Only the private-key licence with bPriv 0 differs from its input: byte 6 goes from 1 to 0.
  // timeAt 8 places the time after the eight licence bytes.
  const Case cases[] = {
      {"create data file", 1, 1, dataAttr, dataAttr, -1},
      {"create private-key file, record unchanged", 1, 2, priKeyAttr, priKeyAttr, -1},
      {"create key file", 1, 4, keyAttr, keyAttr, -1},
      {"function 3", 3, 0, {}, {}, -1},
      {"rights of a data file", 4, 1, dataLic, dataLic, -1},
      {"rights of a private key, bPriv 0 clears the reset flag",
       4,
       2,
       priLicNotPriv,
       {9, 0, 0, 0, 0, 1, 0, 0},
       8},
      {"rights of an ECC key, bPriv 1 keeps the reset flag", 4, 3, priLicPriv, priLicPriv, 8},
      {"rights of a key file", 4, 4, dataLic, dataLic, -1},
      {"rights of an executable", 4, 5, exeLic, exeLic, -1},
      {"value and time", 5, 0, value, value, 4},
      {"time", 7, 0, {}, {}, 0},
      {"value", 8, 0, value, value, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Request r;
    r.function = c.function;
    r.kind = c.kind;
    r.fileId = 0x1234;
    r.offset = 77;  // no payload: the offset field stays 0
    r.data = c.data;
    const Made made = Make(r);
    ASSERT_EQ(made.status, DEV_OK);
    ASSERT_EQ(made.outputLength, kPacketSize);
    // One packet means one interval of 1000 ms.
    EXPECT_EQ(made.sleeps, std::vector<std::uint32_t>{1000});
    const auto packets = made.Open();
    ASSERT_EQ(packets.size(), 1u);
    const OpenedPacket& p = packets[0];
    ExpectHeaderBasics(p, r);
    EXPECT_TRUE(AllBytes(p.header.hardwareId, 8, 0xFF));
    // The header is stamped before the interval, the operation-data time after it, hence start
    // here and start + 1 below.
    EXPECT_EQ(p.header.timeStamp, made.start);
    EXPECT_EQ(p.header.sequence, 0);
    EXPECT_EQ(p.header.offset, 0);
    EXPECT_EQ(p.header.payloadLength, 0);
    // The 80 bytes of operation data are zero except for the copied bytes and the time.
    std::vector<std::uint8_t> expected(80, 0);
    std::copy(c.expectedOp.begin(), c.expectedOp.end(), expected.begin());
    if (c.timeAt >= 0) {
      // The time of filling, after the first interval.
      const auto now = Le32(made.start + 1);
      std::copy(now.begin(), now.end(), expected.begin() + c.timeAt);
    }
    EXPECT_EQ(std::vector<std::uint8_t>(p.header.operationData, p.header.operationData + 80),
              expected);
  }
}

TEST(UpdatePackets, HardwareIdIsCopiedOrAnyKey) {
  const std::uint8_t id[8] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
  Request r;
  r.hardwareId = id;
  const auto given = Make(r).Open();
  ASSERT_EQ(given.size(), 1u);
  EXPECT_EQ(std::memcmp(given[0].header.hardwareId, id, 8), 0);
  r.hardwareId = nullptr;
  const auto any = Make(r).Open();
  ASSERT_EQ(any.size(), 1u);
  // With no hardware id the field is all 0xFF.
  EXPECT_TRUE(AllBytes(any[0].header.hardwareId, 8, 0xFF));
}

TEST(UpdatePackets, FileDataIsCutInto896ByteChunksOneSecondApart) {
  struct Case {
    std::uint32_t kind;
    std::int32_t offset, length;
    std::vector<std::uint16_t> chunks;
  };
  // Kinds 2, 3 and 4 take exactly 520, 36 and 16 bytes. The last case ends exactly at 0x10000:
  // offsets 0xFC7C and 0xFFFC with 896 and 4 bytes.
  const Case cases[] = {
      {1, 100, 1792, {896, 896}},
      {1, 100, 1793, {896, 896, 1}},
      {1, 0, 896, {896}},
      {2, 0, 520, {520}},
      {3, 0, 36, {36}},
      {4, 0, 16, {16}},
      {7, 0x10000 - 900, 900, {896, 4}},  // any other kind: any length, up to the 16-bit end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " length " << c.length);
    Request r;
    r.function = 2;
    r.kind = c.kind;
    r.fileId = 0x2001;
    r.offset = c.offset;
    r.data = Pattern(static_cast<std::size_t>(c.length), c.kind);
    const Made made = Make(r);
    ASSERT_EQ(made.status, DEV_OK);
    ASSERT_EQ(made.outputLength, kPacketSize * c.chunks.size());
    // One interval after the first stamp and one after every packet, the last included.
    EXPECT_EQ(made.sleeps, std::vector<std::uint32_t>(c.chunks.size() + 1, 1000));
    const auto packets = made.Open();
    ASSERT_EQ(packets.size(), c.chunks.size());
    std::size_t done = 0;
    for (std::size_t k = 0; k < packets.size(); ++k) {
      const OpenedPacket& p = packets[k];
      ExpectHeaderBasics(p, r);
      EXPECT_EQ(p.header.sequence, 0);
      // Each packet is followed by a one-second sleep, so stamps run start, start + 1, ...
      EXPECT_EQ(p.header.timeStamp, made.start + k);
      EXPECT_EQ(p.header.payloadLength, c.chunks[k]);
      // The 16-bit offset field: from offset 100 with 1793 bytes the offsets are 100, 996 and
      // 1892.
      EXPECT_EQ(p.header.offset, static_cast<std::uint16_t>(c.offset + done));
      EXPECT_TRUE(std::equal(p.payload.begin(), p.payload.end(), r.data.begin() + done));
      EXPECT_TRUE(AllBytes(p.header.operationData, 80, 0));
      done += c.chunks[k];
    }
    if (packets.size() > 1) {
      // Compares the first 16 key bytes of the first two packets, which must differ.
      EXPECT_NE(std::memcmp(packets[0].header.packetKey, packets[1].header.packetKey, 16), 0)
          << "each payload has its own key";
    }
  }
}

TEST(UpdatePackets, FileDataOfNoLengthMakesNoPacket) {
  Request r;
  r.function = 2;
  r.kind = 1;
  r.data = Pattern(4, 1);
  r.length = 0;
  // Length 0 with 4 bytes of data: success, no packet, nothing written, and a written length of 0.
  const Made made = Make(r);
  EXPECT_EQ(made.status, DEV_OK);
  EXPECT_EQ(made.outputLength, 0u);
  EXPECT_TRUE(AllBytes(made.output.data(), made.output.size(), kFill));
}

// Images with distinct patterns, plus entries that point at them and declare their sizes, ids and
// call limits.
struct ExeList {
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<ResolvedExeFile> entries;
  explicit ExeList(const std::vector<std::uint16_t>& sizes) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      images.push_back(Pattern(sizes[i], static_cast<unsigned>(i * 50 + 1)));
    }
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      ResolvedExeFile e{};
      e.info.wFileSize = sizes[i];
      e.info.wFileID = static_cast<std::uint16_t>(0x3001 + i);
      e.info.bCallLimit = static_cast<std::uint8_t>(10 + i);
      e.info.imageRef = 0xDEAD0000u + static_cast<std::uint32_t>(i);
      e.image = images[i].data();
      e.imageLength = sizes[i];
      entries.push_back(e);
    }
  }
  std::vector<std::uint8_t> Concatenated() const {
    std::vector<std::uint8_t> all;
    for (const auto& image : images) all.insert(all.end(), image.begin(), image.end());
    return all;
  }
  Request AsRequest() const {
    Request r;
    r.function = 6;
    r.kind = 5;
    r.fileId = 0x4444;
    // A list length of 12 bytes per entry; the refusal test shows 11 bytes for three entries
    // refused.
    r.data = std::vector<std::uint8_t>(entries.size() * 12, 0);  // not read: the list is below
    r.executables = entries.data();
    return r;
  }
};

// Layout: a first packet with no payload (sequence 0), data packets (sequence 1) carrying the
// concatenated images in 896-byte chunks, and a last directory packet (sequence 2) of 512 bytes.
TEST(UpdatePackets, ExecutablesTravelAsFirstDataAndDirectoryPackets) {
  struct Case {
    std::vector<std::uint16_t> sizes;
    std::vector<std::uint16_t> chunks;
  };
  // 64 × 1024 = 65536 bytes; 73 × 896 = 65408, so a 74th chunk of 128 bytes, 76 packets in all.
  std::vector<std::uint16_t> full(64, 1024);  // 65536 bytes: the most one call takes
  std::vector<std::uint16_t> fullChunks(73, 896);
  fullChunks.push_back(65536 - 73 * 896);
  const Case cases[] = {
      {{5, 7, 9}, {21}},
      {{1000, 800, 700}, {896, 896, 708}},
      {{0, 3}, {3}},
      {full, fullChunks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sizes.size() << " images, first " << c.sizes[0]);
    const ExeList list(c.sizes);
    Request r = list.AsRequest();
    const Made made = Make(r);
    ASSERT_EQ(made.status, DEV_OK);
    const std::size_t total = c.chunks.size() + 2;
    ASSERT_EQ(made.outputLength, kPacketSize * total);
    // One interval per packet, the total count, unlike file data's one-more-than-chunks.
    EXPECT_EQ(made.sleeps, std::vector<std::uint32_t>(total, 1000));
    const auto packets = made.Open();
    ASSERT_EQ(packets.size(), total);
    for (std::size_t k = 0; k < total; ++k) {
      SCOPED_TRACE(k);
      ExpectHeaderBasics(packets[k], r);
      EXPECT_EQ(packets[k].header.timeStamp, made.start + k);
      EXPECT_EQ(packets[k].header.sequence, k == 0 ? 0 : k + 1 == total ? 2 : 1);
    }
    EXPECT_EQ(packets[0].header.payloadLength, 0);
    EXPECT_EQ(packets[0].header.offset, 0);

    const std::vector<std::uint8_t> all = list.Concatenated();
    std::vector<std::uint8_t> carried;
    for (std::size_t k = 1; k + 1 < total; ++k) {
      EXPECT_EQ(packets[k].header.offset, static_cast<std::uint16_t>(carried.size()));
      EXPECT_EQ(packets[k].header.payloadLength, c.chunks[k - 1]);
      carried.insert(carried.end(), packets[k].payload.begin(), packets[k].payload.end());
    }
    EXPECT_EQ(carried, all);

    const OpenedPacket& last = packets.back();
    EXPECT_EQ(last.header.payloadLength, 512);
    // The directory packet repeats the offset of the last data packet instead of advancing it.
    EXPECT_EQ(last.header.offset, packets[total - 2].header.offset) << "keeps the last data offset";
    std::uint32_t offset = 0;
    for (std::size_t i = 0; i < 64; ++i) {
      ExeDirEntry slot;
      // 64 slots of 8 bytes fill the 512-byte directory.
      std::memcpy(&slot, last.payload.data() + i * 8, 8);
      if (i >= c.sizes.size()) {
        // Slots beyond the list are all 0xFF.
        EXPECT_TRUE(AllBytes(last.payload.data() + i * 8, 8, 0xFF)) << "slot " << i;
        continue;
      }
      EXPECT_EQ(slot.fileId, 0x3001 + i);
      EXPECT_EQ(slot.callLimit, 10 + i);
      // Each slot's offset is its image's start in the concatenation: sizes 5, 7, 9 give 0, 5, 12.
      EXPECT_EQ(slot.offset, static_cast<std::uint16_t>(offset));
      EXPECT_EQ(slot.storedSize, c.sizes[i]) << "sizes are not rounded";
      offset += c.sizes[i];
    }
  }
}

// Every refusal comes before any packet, any sleep and any change to the output.
TEST(UpdatePackets, RefusalsTouchNothing) {
  const ExeList three({5, 7, 9});
  const ExeList none({0, 0});
  const ExeList tooMany(std::vector<std::uint16_t>(65, 1));
  std::vector<std::uint16_t> overSizes(64, 1024);
  // 63 × 1024 + 1025 = 65537 bytes, one past the most a call takes, refused as DEV_ERR_BUFFER.
  overSizes.back() = 1025;
  const ExeList over(overSizes);
  std::vector<std::uint16_t> startsPastEnd(64, 1024);
  // The total stays 65536, but the extra empty 65th image would start at 65536, past the 16-bit
  // offsets.
  startsPastEnd.push_back(0);
  const ExeList pastEnd(startsPastEnd);
  ExeList shortImage({5, 7, 9});
  // A declared size of 7 against a 6-byte image.
  shortImage.entries[1].imageLength = 6;
  ExeList nullImage({5, 7, 9});
  nullImage.entries[2].image = nullptr;

  RsaPublicKey longKey = SharedUpdateKey().publicKey();
  longKey.bitLength = 2048;
  RsaPublicKey exponentOne = SharedUpdateKey().publicKey();
  exponentOne.exponent = 1;
  RsaPublicKey exponentTwo = SharedUpdateKey().publicKey();
  exponentTwo.exponent = 2;
  RsaPublicKey zeroModulus = SharedUpdateKey().publicKey();
  std::memset(zeroModulus.modulus, 0, sizeof zeroModulus.modulus);
  RsaPublicKey shortModulus = SharedUpdateKey().publicKey();
  // A top byte of 0x7F clears the top bit, so the modulus is under 1024 bits.
  shortModulus.modulus[0] = 0x7F;

  struct Case {
    const char* name;
    Request request;
    std::uint32_t expected;
    const RsaPublicKey* key;
  };
  auto req = [](std::uint32_t function, std::uint32_t kind, std::size_t length) {
    Request r;
    r.function = function;
    r.kind = kind;
    r.data = Pattern(length, 3);
    return r;
  };
  auto withOffset = [](Request r, std::int32_t offset) {
    r.offset = offset;
    return r;
  };
  auto withList = [](const ExeList& list, std::int32_t length) {
    Request r = list.AsRequest();
    r.length = length;
    return r;
  };
  const RsaPublicKey* good = &SharedUpdateKey().publicKey();
  const Case cases[] = {
      {"function 0", req(0, 1, 8), DEV_ERR_INVALID_PARAM, good},
      {"function 9", req(9, 1, 8), DEV_ERR_INVALID_PARAM, good},
      {"create, kind 0", req(1, 0, 8), DEV_ERR_INVALID_PARAM, good},
      {"create, kind 5", req(1, 5, 8), DEV_ERR_INVALID_PARAM, good},
      {"create, 7-byte data file record", req(1, 1, 7), DEV_ERR_INVALID_PARAM, good},
      {"create, 8-byte private-key record", req(1, 2, 8), DEV_ERR_INVALID_PARAM, good},
      {"write, private key of 519 bytes", req(2, 2, 519), DEV_ERR_INVALID_PARAM, good},
      {"write, ECC key of 37 bytes", req(2, 3, 37), DEV_ERR_INVALID_PARAM, good},
      {"write, key file of 15 bytes", req(2, 4, 15), DEV_ERR_INVALID_PARAM, good},
      {"write, negative offset", withOffset(req(2, 1, 10), -1), DEV_ERR_INVALID_PARAM, good},
      {"write past the 16-bit offsets", withOffset(req(2, 1, 10), 0xFFF7), DEV_ERR_INVALID_PARAM,
       good},
      {"rights, kind 0", req(4, 0, 8), DEV_ERR_INVALID_PARAM, good},
      {"rights, kind 6", req(4, 6, 8), DEV_ERR_INVALID_PARAM, good},
      {"rights, 7-byte private-key licence", req(4, 2, 7), DEV_ERR_INVALID_PARAM, good},
      {"rights, 1-byte executable licence", req(4, 5, 1), DEV_ERR_INVALID_PARAM, good},
      {"value and time, 3 bytes", req(5, 0, 3), DEV_ERR_INVALID_PARAM, good},
      {"value, 3 bytes", req(8, 0, 3), DEV_ERR_INVALID_PARAM, good},
      {"value, no data", req(8, 0, 0), DEV_ERR_INVALID_PARAM, good},
      {"executables, 11 bytes of list", withList(three, 11), DEV_ERR_INVALID_PARAM, good},
      {"executables, no list", req(6, 5, 36), DEV_ERR_INVALID_PARAM, good},
      {"executables, 65 entries", tooMany.AsRequest(), DEV_ERR_INVALID_PARAM, good},
      {"executables, no image bytes", none.AsRequest(), DEV_ERR_INVALID_PARAM, good},
      {"executables, 65537 bytes", over.AsRequest(), DEV_ERR_BUFFER, good},
      {"executables, an image starting at 65536", pastEnd.AsRequest(), DEV_ERR_INVALID_PARAM, good},
      {"executables, size beyond the stored image", shortImage.AsRequest(), DEV_ERR_INVALID_PARAM,
       good},
      {"executables, image missing", nullImage.AsRequest(), DEV_ERR_INVALID_PARAM, good},
      {"key of 2048 bits", req(3, 0, 0), DEV_ERR_INVALID_PARAM, &longKey},
      {"public exponent 1", req(3, 0, 0), DEV_ERR_INVALID_PARAM, &exponentOne},
      {"public exponent 2", req(3, 0, 0), DEV_ERR_INVALID_PARAM, &exponentTwo},
      {"zero modulus", req(3, 0, 0), DEV_ERR_INVALID_PARAM, &zeroModulus},
      {"modulus shorter than 1024 bits", req(3, 0, 0), DEV_ERR_INVALID_PARAM, &shortModulus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made made = Make(c.request, *c.key);
    // Every refusal leaves the length as passed, the output all kFill and the clock never slept.
    EXPECT_EQ(made.status, c.expected);
    EXPECT_EQ(made.outputLength, c.request.capacity);
    EXPECT_TRUE(AllBytes(made.output.data(), made.output.size(), kFill));
    EXPECT_TRUE(made.sleeps.empty());
  }
}

// Room is checked before each packet: the packets made before stay, the length as passed.
TEST(UpdatePackets, CapacityFailuresKeepEarlierPackets) {
  const ExeList three({5, 7, 9});
  struct Case {
    const char* name;
    Request request;
    std::size_t packetsKept;
  };
  auto with = [](Request r, std::uint32_t capacity, bool nullOutput = false) {
    r.capacity = capacity;
    r.nullOutput = nullOutput;
    return r;
  };
  Request write;
  write.function = 2;
  write.kind = 1;
  write.data = Pattern(1000, 9);
  Request single;
  single.function = 3;
  // 1000 bytes make two packets (896 + 104) needing 2048 bytes, so 2047 keeps one. The three
  // executables make three packets, so 2048 keeps two and 1024 keeps one.
  const Case cases[] = {
      {"1000 bytes of file data in 2047 bytes", with(write, 2047), 1},
      {"one packet in 1023 bytes", with(single, 1023), 0},
      {"one packet, no output", with(single, 4096, true), 0},
      {"executables in two packets' room", with(three.AsRequest(), 2048), 2},
      {"executables in one packet's room", with(three.AsRequest(), 1024), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Made made = Make(c.request);
    EXPECT_EQ(made.status, DEV_ERR_BUFFER);
    // The length stays as passed even when packets were written.
    EXPECT_EQ(made.outputLength, c.request.capacity);
    const std::size_t kept = c.packetsKept * kPacketSize;
    const auto packets = pkttest::OpenPackets(SharedUpdateKey(), made.output.data(), kept);
    for (const OpenedPacket& p : packets) ExpectHeaderBasics(p, c.request);
    // With null output there is no buffer to inspect.
    if (!c.request.nullOutput) {
      EXPECT_TRUE(AllBytes(made.output.data() + kept, made.output.size() - kept, kFill));
    }
  }
}

TEST(UpdatePackets, MotherVariantNeedsAnOpenKey) {
  FakePacketClock clock;
  std::vector<std::uint8_t> output(2048, kFill);
  std::uint32_t length = 2048;
  // No key is open under this handle: refused with the output and length unchanged.
  EXPECT_EQ(Pkt_MakeUpdatePacketFromMother(0x7FFFFFF0u, nullptr, 3, 0, 0, 0, nullptr, 0, nullptr,
                                           output.data(), length),
            DEV_ERR_INVALID_HANDLE);
  EXPECT_EQ(length, 2048u);
  EXPECT_TRUE(AllBytes(output.data(), output.size(), kFill));
  // A refused request never reaches the key.
  EXPECT_EQ(Pkt_MakeUpdatePacketFromMother(0x7FFFFFF0u, nullptr, 9, 0, 0, 0, nullptr, 0, nullptr,
                                           output.data(), length),
            DEV_ERR_INVALID_PARAM);
  // One sleep across both calls: the invalid-function call stops before the key and the clock, so
  // the interval belongs to the call with the unopened handle.
  EXPECT_EQ(clock.sleeps().size(), 1u);
}

}  // namespace
