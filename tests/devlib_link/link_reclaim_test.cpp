// Links that callers drop without a close: once a transport's 64 session rows are taken, an
// open closes the link used least recently instead of refusing, and a link in use is never
// the one closed. Keys are in-process simulated keys behind the PC/SC and HID seams.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "devlib/link/card_backend.h"
#include "devlib/link/device_record.h"
#include "devlib/link/discovery.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "echo_exchange.h"
#include "keysim/hid_device.h"
#include "keysim/key_model.h"
#include "keysim/simulated_key.h"
#include "temp_root.h"
#include "winlayer/hid_backend.h"

namespace devlib {
namespace {

constexpr char kReader[] = "KV QUORIN ZEL 00 00";

// A simulated key that also answers the echo instruction.
std::unique_ptr<keysim::SimulatedKey> EchoingKey() {
  auto key = std::make_unique<keysim::SimulatedKey>();
  key->WithModel([](keysim::KeyModel& model) {
    model.SetHandler(linktest::kEchoIns, [](keysim::KeyModel&, const keysim::Command& command) {
      return keysim::Reply::Ok(command.data);
    });
  });
  return key;
}

// One reader whose every connection reaches a key of its own, so that no connection's channel
// is pushed out of a key by the handshakes of the others (a real key keeps only its last few).
class KeyPerConnection final : public CardBackend {
 public:
  int open = 0;        // cards connected and not yet disconnected
  bool listed = true;  // false: no reader at all

  CardStatus EstablishContext() override { return 0; }
  CardStatus ListReaders(std::vector<std::string>* names) override {
    names->clear();
    if (listed) names->push_back(kReader);
    return 0;
  }
  CardStatus Connect(const char*, std::intptr_t* card) override {
    *card = next_++;
    keys_[*card] = EchoingKey();
    ++open;
    return 0;
  }
  CardStatus Transmit(std::intptr_t card, const std::uint8_t* send, std::size_t sendLength,
                      std::uint8_t* receive, std::size_t* received) override {
    const auto key = keys_.find(card);
    if (key == keys_.end()) return kInvalidHandle;
    const keysim::Outcome outcome =
        key->second->Exchange(keysim::Transport::kCard, send, sendLength);
    if (outcome.kind != keysim::Outcome::Kind::kReply || outcome.reply.size() > *received) {
      return kNotTransacted;
    }
    std::memcpy(receive, outcome.reply.data(), outcome.reply.size());
    *received = outcome.reply.size();
    return 0;
  }
  CardStatus Reconnect(std::intptr_t) override { return 0; }
  CardStatus Disconnect(std::intptr_t card) override {
    if (keys_.erase(card) == 0) return kInvalidHandle;
    --open;
    return 0;
  }

 private:
  static constexpr CardStatus kInvalidHandle = 0x80100003;  // SCARD_E_INVALID_HANDLE
  static constexpr CardStatus kNotTransacted = 0x80100016;  // SCARD_E_NOT_TRANSACTED
  std::intptr_t next_ = 0x4001;
  std::map<std::intptr_t, std::unique_ptr<keysim::SimulatedKey>> keys_;
};

class LinkReclaimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    winlayer::hid::SetHidBackendForTesting(hid_);
    Link_SetCardBackendForTesting(&cards_);
  }
  void TearDown() override {
    for (std::uint32_t handle : opened_) {
      if (DeviceRecord* record = Link_FindRecord(handle)) Link_Close(record);
    }
    Link_SetCardBackendForTesting(nullptr);
    winlayer::hid::SetHidBackendForTesting(nullptr);
    Link_DeviceList() = DeviceList{};
  }
  static void SetUpTestSuite() { static testsupport::ScopedPlatformRoot root; }

  // Opens list entry 0; the handle, or 0 with a test failure.
  std::uint32_t Open() {
    std::uint32_t handle = 0;
    const std::uint32_t status = Link_Open(&handle, 0);
    EXPECT_EQ(status, DEV_OK);
    if (status != DEV_OK) return 0;
    opened_.push_back(handle);
    return handle;
  }

  // One echo on the handle, as a page's call would make it.
  std::uint32_t Echo(std::uint32_t handle, unsigned seed) {
    const RecordRef record = Link_UseRecord(handle);
    if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
    CommandBlock block;
    linktest::FillEcho(block, 24, seed);
    const std::uint32_t status = Link_Transmit(record, block);
    if (status == DEV_OK && std::vector<std::uint8_t>(block.data, block.data + block.replyLength) !=
                                linktest::EchoPattern(24, seed)) {
      return DEV_ERR_COMM;
    }
    return status;
  }

  KeyPerConnection cards_;
  std::shared_ptr<keysim::SimHidBackend> hid_ = std::make_shared<keysim::SimHidBackend>();
  std::vector<std::uint32_t> opened_;
};

TEST_F(LinkReclaimTest, AThousandDroppedVisitsNeitherLockTheKeyOutNorRetireTheStayingPage) {
  std::uint32_t count = 0;
  ASSERT_EQ(Link_Enum(nullptr, &count), DEV_OK);
  ASSERT_EQ(count, 1u);
  const std::uint32_t staying = Open();
  ASSERT_NE(staying, 0u);
  std::vector<std::uint32_t> visits;
  for (unsigned visit = 0; visit < 1000; ++visit) {
    std::uint32_t handle = 0;
    ASSERT_EQ(Link_Open(&handle, 0), DEV_OK) << "visit " << visit;
    visits.push_back(handle);
    opened_.push_back(handle);
    ASSERT_EQ(Echo(handle, visit), DEV_OK) << "visit " << visit;
    // The visit ends without a close; the page that stays calls between visits.
    ASSERT_EQ(Echo(staying, visit + 7), DEV_OK) << "after visit " << visit;
  }
  // 64 links remain: the staying page and the last 63 visits; the others were closed.
  EXPECT_EQ(cards_.open, 64);
  for (std::size_t i = 0; i < visits.size(); ++i) {
    const bool kept = i >= visits.size() - 63;
    EXPECT_EQ(Link_FindRecord(visits[i]) != nullptr, kept) << "visit " << i;
  }
}

struct TransportCase {
  const char* name;
  std::uint16_t transport;
};

class LeastRecentlyUsedTest : public LinkReclaimTest,
                              public ::testing::WithParamInterface<TransportCase> {};

TEST_P(LeastRecentlyUsedTest, NothingIsClosedBelow64LinksThenTheLeastRecentlyUsedGoes) {
  const std::uint16_t transport = GetParam().transport;
  if (transport == kTransportHid) {
    cards_.listed = false;  // the HID key alone
    hid_->AddKey(std::make_shared<keysim::SimulatedKey>());
  }
  std::uint32_t count = 0;
  ASSERT_EQ(Link_Enum(nullptr, &count), DEV_OK);
  ASSERT_EQ(count, 1u);
  ASSERT_EQ(Link_DeviceList().entries[0].transport, transport);

  std::vector<std::uint32_t> links;
  for (std::size_t i = 0; i < kSessionRows; ++i) links.push_back(Open());
  for (std::uint32_t handle : links) ASSERT_NE(Link_FindRecord(handle), nullptr);
  // The first link is used again; the second is now the one used least recently.
  ASSERT_NE(Link_UseRecord(links[0]), nullptr);
  const std::uint32_t next = Open();
  ASSERT_NE(next, 0u);
  EXPECT_EQ(Link_FindRecord(links[1]), nullptr) << "least recently used link closed";
  EXPECT_NE(Link_FindRecord(links[0]), nullptr);
  for (std::size_t i = 2; i < links.size(); ++i) EXPECT_NE(Link_FindRecord(links[i]), nullptr);
  // Its row went with it: the next open takes the third link, not another row.
  ASSERT_NE(Open(), 0u);
  EXPECT_EQ(Link_FindRecord(links[2]), nullptr);
  EXPECT_NE(Link_FindRecord(links[0]), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Transports, LeastRecentlyUsedTest,
                         ::testing::Values(TransportCase{"SmartCard", kTransportCard},
                                           TransportCase{"Hid", kTransportHid}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace devlib
