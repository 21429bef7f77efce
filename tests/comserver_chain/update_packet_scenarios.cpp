// ZelCtl's update-packet makers through the whole chain: the caller's output length (its
// refusals and its debug text), the hardware id, function 5 with the caller's fields, and
// the mother key's two header exchanges for function 5. Packets are opened as the key opens
// them; the mother's headers are read from what reached the key.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "chain_fixture.h"
#include "chain_texts.h"
#include "keysim/key_crypto.h"
#include "keysim/update_packet.h"

namespace zelchain {
namespace {

const std::string kBufferText = StatusText(0xF0000005u);
const std::string kInvalidParamText = StatusText(kInvalidParam);
constexpr std::uint8_t kUpdateIns = 0x61;
const keysim::HardwareId kAnyKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

std::uint16_t U16(const std::uint8_t* p) { return std::uint16_t(p[0] | p[1] << 8); }

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

class UpdatePackets : public AdminChainTest {
 protected:
  void SetUp() override {
    AdminChainTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(chain().GenerateRsaPair(handle_, 0x2001));
    updatePub_ = chain().Text("Zel_ReadRsaPub");
    updatePri_ = chain().Text("Zel_ReadRsaPri");
  }

  // The packet as a key with the given id opens it under the update key; a refusal fails.
  keysim::OpenedPacket Open(const Bytes& packet, const keysim::HardwareId& keyId) {
    keysim::OpenedPacket opened;
    keysim::RsaPrivateKeyRecord record{};
    const Bytes key = FromBase64(updatePri_);
    EXPECT_EQ(key.size(), sizeof record);
    std::memcpy(&record, key.data(), std::min(key.size(), sizeof record));
    EXPECT_EQ(packet.size(), keysim::kUpdatePacketSize);
    if (packet.size() != keysim::kUpdatePacketSize) return opened;
    EXPECT_EQ(keysim::OpenUpdatePacket(record, keyId, std::nullopt, packet.data(), opened),
              keysim::PacketRefusal::kNone);
    return opened;
  }

  std::string DebugSince(std::size_t mark) { return chain().DebugOutput().substr(mark); }

  std::string updatePub_;
  std::string updatePri_;
};

TEST_F(UpdatePackets, AnOutputTooSmallIsTheBufferStatusAndTheDebugTextIsTheCallersLength) {
  struct Case {
    unsigned function;
    long long dataLen;
    std::string answer;
    std::string debug;  // what the debug output ends with
  };
  const Case cases[] = {
      {8, 0, kBufferText, "0"},
      {8, 1, kBufferText, "1"},
      {8, 1023, kBufferText, "1023"},
      // Refused by the entry: the caller's length as given, not what was allocated for it.
      {9, 4294967295LL, kInvalidParamText, "-1"},
      {9, 2147483648LL, kInvalidParamText, "-2147483648"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataLen);
    const std::size_t mark = chain().DebugOutput().size();
    EXPECT_EQ(chain().Text("Zel_MakeUpdatePacket",
                           {handle_, "", c.function, 0, 0, 0, "BQ==", updatePub_, c.dataLen}),
              c.answer);
    const std::string debug = DebugSince(mark);
    EXPECT_TRUE(EndsWith(debug, c.debug)) << debug;
  }
  // The mother variant has the same rule for an empty output, before any exchange.
  key().ClearHistory();
  EXPECT_EQ(chain().Text("Zel_MakeUpdatePacketFromMother", {handle_, "", 8, 0, 0, 0, "BQ==", 0}),
            kBufferText);
  EXPECT_TRUE(key().History().empty());
}

TEST_F(UpdatePackets, FunctionFiveCarriesTheCallersKindAndFileIdForTheNamedKey) {
  const Bytes value = {0x44, 0x33, 0x22, 0x11};
  // Sixteen hexadecimal digits in either case name the key; anything after them is not read.
  const std::string packetText = chain().Text(
      "Zel_MakeUpdatePacket",
      {handle_, "0A1b2C3d4E5f6071zz", 5, 3, 0x4321, 0x12345, Base64(value), updatePub_, 4096});
  const Bytes packet = FromBase64(packetText);
  ASSERT_EQ(packet.size(), 1024u) << packetText;
  const keysim::HardwareId id = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F, 0x60, 0x71};
  const keysim::OpenedPacket opened = Open(packet, id);
  EXPECT_EQ(opened.hardwareId, id);
  EXPECT_EQ(opened.function, 5);
  EXPECT_EQ(opened.kind, 3);
  EXPECT_EQ(opened.fileId, 0x4321);
  EXPECT_EQ(opened.offset, 0) << "function 5 has no payload to place";
  EXPECT_TRUE(opened.payload.empty());
  EXPECT_EQ(Bytes(opened.operationData.begin(), opened.operationData.begin() + 4), value);
  std::uint32_t now = 0;  // taken after the packet's time stamp and its second of sleep
  std::memcpy(&now, opened.operationData.data() + 4, 4);
  EXPECT_GE(now, opened.timeStamp);
  EXPECT_LE(now, opened.timeStamp + 3);
  // Made for another key: this key refuses it.
  EXPECT_NE(chain().Value("Zel_Update", {handle_, packetText}), kOk);
}

TEST_F(UpdatePackets, TheMotherSealsBothHeadersOfFunctionFive) {
  ASSERT_EQ(chain().Value("Zel_GenMotherKey",
                          {handle_, 8, Base64(Pattern(8, 2)), "1234", 5, 6, updatePri_, 100, 3}),
            kOk);
  key().ClearHistory();
  const Bytes value = {0x07, 0x06, 0x05, 0x04};
  const std::string packetText = chain().Text(
      "Zel_MakeUpdatePacketFromMother", {handle_, "", 5, 2, 0x0102, 0x30405, Base64(value), 4096});
  const Bytes packet = FromBase64(packetText);
  ASSERT_EQ(packet.size(), 1024u) << packetText;

  std::vector<Bytes> headers;
  for (const auto& record : key().History()) {
    if (!record.command || record.command->ins != kUpdateIns) continue;
    EXPECT_EQ(record.command->p1p2, 0);
    EXPECT_EQ(record.command->p3, 0);
    headers.push_back(record.command->data);
  }
  ASSERT_EQ(headers.size(), 2u) << "one exchange per call";
  for (const Bytes& header : headers) ASSERT_EQ(header.size(), 128u);
  // First call: kind, file id and offset 0, the value record of the first data byte.
  EXPECT_EQ(U16(&headers[0][16]), 5);
  EXPECT_EQ(U16(&headers[0][20]), 0);
  EXPECT_EQ(U16(&headers[0][22]), 0);
  EXPECT_EQ(Bytes(headers[0].begin() + 48, headers[0].begin() + 52), (Bytes{0x07, 0, 0, 0}));
  // Second call: the caller's kind and file id, the four data bytes.
  EXPECT_EQ(U16(&headers[1][16]), 5);
  EXPECT_EQ(U16(&headers[1][20]), 2);
  EXPECT_EQ(U16(&headers[1][22]), 0x0102);
  EXPECT_EQ(Bytes(headers[1].begin() + 48, headers[1].begin() + 52), value);
  for (const Bytes& header : headers)
    EXPECT_EQ(Bytes(header.begin() + 4, header.begin() + 12), Bytes(8, 0xFF));

  // Only the second packet comes back, sealed for the sons of this mother.
  const keysim::OpenedPacket opened = Open(packet, kAnyKey);
  EXPECT_EQ(opened.kind, 2);
  EXPECT_EQ(opened.fileId, 0x0102);
  EXPECT_EQ(Bytes(opened.operationData.begin(), opened.operationData.begin() + 4), value);
}

}  // namespace
}  // namespace zelchain
