// The smart-card scan against readers offered at the PC/SC wrapper's seam: more matching
// readers than one scan takes, and a reader list that cannot be read. Every reader leads to
// the same in-process simulated key, so each handshake is real.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devlib/link/card_backend.h"
#include "devlib/link/device_record.h"
#include "devlib/link/discovery.h"
#include "devlib/link/failure_log.h"
#include "devlib/link/status.h"
#include "keysim/hid_device.h"
#include "keysim/simulated_key.h"
#include "temp_root.h"
#include "winlayer/hid_backend.h"

namespace devlib {
namespace {

constexpr CardStatus kNotTransacted = 0x80100016;  // SCARD_E_NOT_TRANSACTED
constexpr CardStatus kNoService = 0x8010001D;      // SCARD_E_NO_SERVICE
constexpr CardStatus kNoSmartCard = 0x8010000C;    // SCARD_E_NO_SMARTCARD

class ReaderFarm final : public CardBackend {
 public:
  std::vector<std::string> readers;
  std::set<std::string> refusing;  // readers whose connect fails
  CardStatus contextStatus = 0;
  CardStatus listStatus = 0;
  std::vector<std::string> connected;  // every reader a connect reached, in order
  int open = 0;                        // cards connected and not yet disconnected

  CardStatus EstablishContext() override { return contextStatus; }
  CardStatus ListReaders(std::vector<std::string>* names) override {
    if (listStatus != 0) return listStatus;
    *names = readers;
    return 0;
  }
  CardStatus Connect(const char* reader, std::intptr_t* card) override {
    connected.push_back(reader);
    if (refusing.count(reader) != 0) return kNoSmartCard;
    *card = static_cast<std::intptr_t>(0x4000 + connected.size());
    ++open;
    return 0;
  }
  CardStatus Transmit(std::intptr_t, const std::uint8_t* send, std::size_t sendLength,
                      std::uint8_t* receive, std::size_t* received) override {
    const keysim::Outcome outcome = key_->Exchange(keysim::Transport::kCard, send, sendLength);
    if (outcome.kind != keysim::Outcome::Kind::kReply || outcome.reply.size() > *received) {
      return kNotTransacted;
    }
    std::memcpy(receive, outcome.reply.data(), outcome.reply.size());
    *received = outcome.reply.size();
    return 0;
  }
  CardStatus Reconnect(std::intptr_t) override { return 0; }
  CardStatus Disconnect(std::intptr_t) override {
    --open;
    return 0;
  }

 private:
  std::shared_ptr<keysim::SimulatedKey> key_ = std::make_shared<keysim::SimulatedKey>();
};

class DiscoverySeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winlayer::hid::SetHidBackendForTesting(hid_);
    Link_SetCardBackendForTesting(&farm_);
  }
  void TearDown() override {
    Link_SetCardBackendForTesting(nullptr);
    winlayer::hid::SetHidBackendForTesting(nullptr);
  }
  static void SetUpTestSuite() { static testsupport::ScopedPlatformRoot root; }

  ReaderFarm farm_;
  std::shared_ptr<keysim::SimHidBackend> hid_ = std::make_shared<keysim::SimHidBackend>();
};

std::string MatchingReader(int n) {
  char name[32];
  std::snprintf(name, sizeof name, "KV QUORIN ZEL %02d 00", n);
  return name;
}

TEST_F(DiscoverySeamTest, OfFortyMatchingReadersTheFirstThirtyTwoThatAnswerAreListed) {
  for (int n = 0; n < 40; ++n) {
    farm_.readers.push_back(MatchingReader(n));
    if (n % 10 == 0) farm_.readers.push_back("Other Reader " + std::to_string(n));
  }
  // The first two matching readers hold no card: the scan goes on past them.
  farm_.refusing = {MatchingReader(0), MatchingReader(1)};
  auto infos = std::make_unique<DeviceInfo[]>(kDeviceListSize);
  std::memset(infos.get(), 0xA5, kDeviceListSize * sizeof(DeviceInfo));
  std::uint32_t count = 0;
  ASSERT_EQ(Link_Enum(infos.get(), &count), DEV_OK);
  ASSERT_EQ(count, kKeysPerScan);
  const DeviceList& list = Link_DeviceList();
  for (std::uint32_t i = 0; i < count; ++i) {
    EXPECT_STREQ(list.entries[i].path, MatchingReader(static_cast<int>(i) + 2).c_str());
    EXPECT_EQ(list.entries[i].transport, kTransportCard);
    EXPECT_EQ(list.entries[i].cardHandle, 0);
    EXPECT_EQ(infos[i].transport, kTransportCard);
  }
  EXPECT_EQ(infos[count].transport, 0xA5A5A5A5u) << "nothing written past the keys listed";
  // The scan stops once it holds 32 keys: reader 33 is the last one it connects to.
  ASSERT_EQ(farm_.connected.size(), 34u);
  EXPECT_EQ(farm_.connected.back(), MatchingReader(33));
  EXPECT_EQ(farm_.open, 0) << "every card connected by the scan is disconnected";
}

// A smart-card side that cannot list a key is no failure of an enumeration that finds HID
// keys: that success writes no line. When no key is found at all, the one line says why each
// side found none.
TEST_F(DiscoverySeamTest, ASmartCardSideWithoutKeysFailsTheEnumerationOnlyWhenNoHidKeyIsFound) {
  struct Case {
    const char* name;
    CardStatus contextStatus;
    CardStatus listStatus;
    std::vector<std::string> readers;
    const char* cardReason;
  };
  const Case cases[] = {
      {"no PC/SC service", kNoService, 0, {MatchingReader(0)}, "SCardEstablishContext 0x8010001D"},
      {"reader list unreadable", 0, kNoService, {MatchingReader(0)}, "SCardListReaders 0x8010001D"},
      {"no reader", 0, 0, {}, "no key behind a reader"},
      {"only other readers", 0, 0, {"Other Reader 0"}, "no key behind a reader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    farm_.contextStatus = c.contextStatus;
    farm_.listStatus = c.listStatus;
    farm_.readers = c.readers;
    farm_.connected.clear();
    auto hid = std::make_shared<keysim::SimHidBackend>();
    winlayer::hid::SetHidBackendForTesting(hid);
    std::vector<std::string> lines;
    Link_SetFailureLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
    DeviceInfo infos[kDeviceListSize];

    std::uint32_t count = 5;
    EXPECT_EQ(Link_Enum(infos, &count), DEV_ERR_NO_DEVICE);
    EXPECT_EQ(count, 0u);
    ASSERT_EQ(lines.size(), 1u) << "one line for the failed enumeration";
    EXPECT_EQ(lines[0].rfind("devlib: Link_Enum: no key found", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find(c.cardReason), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("-> 0xF0000001"), std::string::npos) << lines[0];

    hid->AddKey(std::make_shared<keysim::SimulatedKey>());
    lines.clear();
    EXPECT_EQ(Link_Enum(infos, &count), DEV_OK);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(infos[0].transport, kTransportHid);
    EXPECT_TRUE(farm_.connected.empty()) << "no reader was tried";
    Link_SetFailureLogSinkForTesting(nullptr);
    EXPECT_TRUE(lines.empty()) << "a success writes no failure line: " << lines.front();
  }
}

// A scan run on its own still writes why it ended without a key.
TEST_F(DiscoverySeamTest, AScanRunAloneWritesWhyItFoundNoKey) {
  farm_.contextStatus = kNoService;
  std::string lines;
  Link_SetFailureLogSinkForTesting([&](const std::string& line) { lines += line; });
  std::uint32_t count = 5;
  EXPECT_EQ(Link_EnumCcid(nullptr, &count), DEV_ERR_COMM);
  Link_SetFailureLogSinkForTesting(nullptr);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(lines, "devlib: Link_EnumCcid: SCardEstablishContext 0x8010001D -> 0xF0000004\n");
}

}  // namespace
}  // namespace devlib
