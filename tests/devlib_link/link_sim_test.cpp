// The link layer against the key simulator, over the smart-card and the HID transport.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "devlib/link/discovery.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "sim_fixture.h"
#include "winlayer/hid_backend.h"

namespace devlib {

namespace {

using keysim::Fault;
using linktest::kEchoIns;

class LinkSimTest : public ::testing::Test {
 protected:
  linktest::SimulatedKeys keys_;
};

TEST_F(LinkSimTest, EnumerationListsMatchingReadersFirstThenTheHidKey) {
  DeviceInfo infos[kDeviceListSize];
  std::memset(infos, 0xCC, sizeof infos);
  std::uint32_t count = 0;
  ASSERT_EQ(Link_Enum(infos, &count), DEV_OK);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(infos[0].transport, 1u);
  EXPECT_EQ(infos[1].transport, 1u);
  EXPECT_EQ(infos[2].transport, 0u);
  EXPECT_EQ(infos[3].transport, 0xCCCCCCCCu);  // nothing written beyond the keys listed

  // Readers in the order of the reader list; the reader of another name is skipped.
  std::vector<std::string> zelReaders;
  for (const std::string& name : keysim::testkit::ListReaders()) {
    if (name.rfind("KV QUORIN ZEL ", 0) == 0) zelReaders.push_back(name);
  }
  ASSERT_EQ(zelReaders.size(), 2u);
  const DeviceList& list = Link_DeviceList();
  ASSERT_EQ(list.count, 3u);
  EXPECT_EQ(std::string(list.entries[0].path), zelReaders[0]);
  EXPECT_EQ(std::string(list.entries[1].path), zelReaders[1]);
  EXPECT_EQ(std::string(list.entries[2].path), keys_.hidPath);
  for (std::uint32_t i = 0; i < list.count; ++i) {
    EXPECT_EQ(list.entries[i].hidHandle, nullptr);
    EXPECT_EQ(list.entries[i].cardHandle, 0);
  }
  // The info is the key's own (hardware id), with byte 3 cleared by the host.
  keysim::DeviceInfoRecord hidInfo{};
  keys_.hidKey->WithModel([&](keysim::KeyModel& m) { hidInfo = m.DeviceInfo(); });
  EXPECT_EQ(0, std::memcmp(infos[2].hardwareId, hidInfo.hardwareId, 8));
  EXPECT_EQ(infos[2].keyData[3], 0);
  EXPECT_TRUE(keys_.otherCard->History().empty());
}

TEST(LinkWithoutKeysTest, EnumerationFindsNothingAndOpenIsRefused) {
  testsupport::ScopedPlatformRoot root;
  keysim::testkit::PcscdLock lock;  // the readers stay empty
  winlayer::hid::SetHidBackendForTesting(std::make_shared<keysim::SimHidBackend>());
  DeviceInfo infos[kDeviceListSize];
  std::uint32_t count = 99;
  EXPECT_EQ(Link_Enum(infos, &count), DEV_ERR_NO_DEVICE);
  EXPECT_EQ(count, 0u);
  std::uint32_t handle = 0;
  EXPECT_EQ(Link_Open(&handle, 0), DEV_ERR_INVALID_PARAM);
  EXPECT_EQ(handle, 0u);
  winlayer::hid::SetHidBackendForTesting(nullptr);
}

TEST_F(LinkSimTest, OpenRefusesIndicesOutsideTheList) {
  std::uint32_t count = 0;
  ASSERT_EQ(Link_Enum(nullptr, &count), DEV_OK);
  EXPECT_EQ(count, 3u);
  std::uint32_t handle = 0;
  EXPECT_EQ(Link_Open(&handle, 3), DEV_ERR_INVALID_PARAM);
  EXPECT_EQ(Link_Open(&handle, 64), DEV_ERR_INVALID_PARAM);
  EXPECT_EQ(Link_Open(&handle, -1), DEV_ERR_INVALID_PARAM);
  EXPECT_EQ(handle, 0u);
}

TEST_F(LinkSimTest, HandshakeWithAnotherKeyIsRefused) {
  // A key pair that is not the one the host's public key belongs to.
  auto stranger = std::make_shared<keysim::SimulatedKey>(
      keysim::KeyConfig{}, keysim::HandshakeKey::FromPem(linktest::StrangerKeyPem()));
  const std::string path = keys_.hid->AddKey(stranger);
  keysim::testkit::ScopedCard strangerCard(
      std::make_shared<keysim::SimulatedKey>(
          keysim::KeyConfig{}, keysim::HandshakeKey::FromPem(linktest::StrangerKeyPem())),
      keysim::testkit::kZelxReader0);
  std::uint32_t count = 0;
  ASSERT_EQ(Link_Enum(nullptr, &count), DEV_OK);
  EXPECT_EQ(count, 3u);  // neither stranger is listed
  const DeviceList& list = Link_DeviceList();
  for (std::uint32_t i = 0; i < list.count; ++i) {
    EXPECT_NE(std::string(list.entries[i].path), path);
    EXPECT_NE(std::string(list.entries[i].path), keysim::testkit::kZelxReader0.name);
  }
  EXPECT_FALSE(stranger->History().empty());  // it was asked, and failed
}

// Shows the simulator's devices under other paths, so a key can have a path longer than the
// record or its mutex name holds.
class RenamingBackend : public winlayer::hid::Backend {
 public:
  RenamingBackend(std::shared_ptr<winlayer::hid::Backend> inner, std::string from, std::string to)
      : inner_(std::move(inner)), from_(std::move(from)), to_(std::move(to)) {}
  std::optional<std::vector<winlayer::hid::DeviceInterface>> Enumerate() override {
    auto list = inner_->Enumerate();
    if (!list) return list;
    for (auto& at : *list) {
      if (at.path == from_) at.path = to_;
    }
    return list;
  }
  std::unique_ptr<winlayer::hid::Device> Open(const std::string& path) override {
    return inner_->Open(path == to_ ? from_ : path);
  }

 private:
  std::shared_ptr<winlayer::hid::Backend> inner_;
  std::string from_, to_;
};

TEST_F(LinkSimTest, KeysWhosePathDoesNotFitAreNotListed) {
  struct Case {
    std::size_t length;
    bool listed;
  };
  // The mutex name holds 255 characters with the 7-character "Global\" prefix.
  for (const Case& c : {Case{248, true}, Case{249, false}, Case{300, false}}) {
    std::string longPath = "/dev/" + std::string(c.length - 5, 'k');
    winlayer::hid::SetHidBackendForTesting(
        std::make_shared<RenamingBackend>(keys_.hid, keys_.hidPath, longPath));
    std::uint32_t count = 0;
    ASSERT_EQ(Link_Enum(nullptr, &count), DEV_OK);
    EXPECT_EQ(count, c.listed ? 3u : 2u) << c.length;
    if (c.listed) {
      EXPECT_EQ(std::string(Link_DeviceList().entries[2].path), longPath);
      std::uint32_t handle = 0;
      ASSERT_EQ(Link_Open(&handle, 2), DEV_OK);
      EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_OK);
    }
  }
  winlayer::hid::SetHidBackendForTesting(keys_.hid);
}

struct TransportCase {
  const char* name;
  std::uint16_t transport;
};

// Test listings show the transport by name, not the record's bytes.
void PrintTo(const TransportCase& c, std::ostream* os) { *os << c.name; }

class LinkTransportTest : public LinkSimTest, public ::testing::WithParamInterface<TransportCase> {
 protected:
  // The tests open the first key of their transport and watch key(): they must be one key.
  // A card the scan skipped would leave another card first.
  void SetUp() override {
    std::uint32_t count = 0;
    ASSERT_EQ(Link_Enum(nullptr, &count), DEV_OK);
    const DeviceList& list = Link_DeviceList();
    std::uint32_t first = 0;
    while (first < list.count && list.entries[first].transport != transport()) ++first;
    ASSERT_LT(first, list.count);
    ASSERT_EQ(std::string(list.entries[first].path),
              transport() == kTransportCard ? keysim::testkit::kZelReader0.name : keys_.hidPath);
  }
  std::uint16_t transport() const { return GetParam().transport; }
  keysim::SimulatedKey& key() {
    return transport() == kTransportCard ? *keys_.card0 : *keys_.hidKey;
  }
  std::optional<std::vector<std::uint8_t>> ChannelKeyOf(std::uint32_t handle) {
    const DeviceRecord* record = Link_FindRecord(handle);
    if (record == nullptr) return std::nullopt;
    std::vector<std::uint8_t> k(8);
    const bool found =
        transport() == kTransportCard
            ? Link_FindCcidSession(record->cardHandle, k.data())
            : Link_FindHidSession(reinterpret_cast<std::intptr_t>(record->hidHandle), k.data());
    if (!found) return std::nullopt;
    return k;
  }
  std::uint32_t Echo(std::uint32_t handle, std::size_t lc, unsigned seed, CommandBlock& block) {
    linktest::FillEcho(block, lc, seed);
    DeviceRecord* record = Link_FindRecord(handle);
    if (record == nullptr) return DEV_ERR_INVALID_HANDLE;
    return Link_Transmit(record, block);
  }
  void ExpectEchoWorks(std::uint32_t handle) {
    CommandBlock block;
    ASSERT_EQ(Echo(handle, 40, 9, block), DEV_OK);
    ASSERT_EQ(block.replyLength, 40);
    EXPECT_EQ(std::vector<std::uint8_t>(block.data, block.data + 40), linktest::EchoPattern(40, 9));
  }
};

TEST_P(LinkTransportTest, EveryOpenRunsAFreshHandshake) {
  const std::uint32_t first = linktest::OpenFirst(transport());
  ASSERT_NE(first, 0u);
  const auto firstKey = ChannelKeyOf(first);
  ASSERT_TRUE(firstKey.has_value());
  std::size_t handshakes = 0;
  for (const auto& r : key().History()) handshakes += r.handshake ? 1 : 0;

  std::uint32_t second = 0;
  const DeviceList& list = Link_DeviceList();
  std::int32_t index = 0;
  while (list.entries[index].transport != transport()) ++index;
  ASSERT_EQ(Link_Open(&second, index), DEV_OK);
  EXPECT_NE(second, first);
  const auto secondKey = ChannelKeyOf(second);
  ASSERT_TRUE(secondKey.has_value());
  EXPECT_NE(*firstKey, *secondKey);
  const auto current = key().CurrentChannelKey();
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(std::vector<std::uint8_t>(current->begin(), current->end()), *secondKey);
  std::size_t after = 0;
  for (const auto& r : key().History()) after += r.handshake ? 1 : 0;
  EXPECT_EQ(after, handshakes + 1);
  EXPECT_EQ(Link_FindRecord(second)->info.transport, transport());

  ExpectEchoWorks(second);
  EXPECT_EQ(linktest::CloseHandleValue(first), DEV_OK);
  EXPECT_EQ(linktest::CloseHandleValue(second), DEV_OK);
}

// Every command size, from an empty command to a full block, on both transports.
std::vector<std::size_t> RoundTripSizes() {
  std::vector<std::size_t> sizes;
  for (std::size_t lc = 0; lc <= kCommandMaxLc; ++lc) sizes.push_back(lc);
  return sizes;
}

TEST_P(LinkTransportTest, RoundTripOfEverySizeUpTo1032Bytes) {
  const std::uint32_t handle = linktest::OpenFirst(transport());
  ASSERT_NE(handle, 0u);
  for (std::size_t lc : RoundTripSizes()) {
    CommandBlock block;
    ASSERT_EQ(Echo(handle, lc, static_cast<unsigned>(lc), block), DEV_OK) << lc;
    ASSERT_EQ(block.replyLength, lc);
    ASSERT_EQ(std::vector<std::uint8_t>(block.data, block.data + lc),
              linktest::EchoPattern(lc, static_cast<unsigned>(lc)))
        << lc;
    if (lc <= 1) {
      // Send length 8 goes as one block; 9 is padded to 16.
      const auto history = key().History();
      ASSERT_FALSE(history.empty());
      EXPECT_EQ(history.back().wire.size(), lc == 0 ? 8u : 16u);
    }
  }
  // What reached the key: the send length rounded up to 8, enciphered, header included.
  const auto history = key().History();
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back().wire.size(), 1032u);
  ASSERT_TRUE(history.back().command.has_value());
  EXPECT_EQ(history.back().command->data, linktest::EchoPattern(1024, 1024));
  EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_OK);
}

TEST_P(LinkTransportTest, CloseRetiresTheHandle) {
  const std::uint32_t handle = linktest::OpenFirst(transport());
  ASSERT_NE(handle, 0u);
  EXPECT_NE(handle, 0u);
  EXPECT_LT(handle, 0xF0000000u);
  const DeviceRecord* record = Link_FindRecord(handle);
  ASSERT_NE(record, nullptr);
  const std::intptr_t os = transport() == kTransportCard
                               ? record->cardHandle
                               : reinterpret_cast<std::intptr_t>(record->hidHandle);
  EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_OK);
  EXPECT_EQ(Link_FindRecord(handle), nullptr);
  std::uint8_t k[8];
  EXPECT_FALSE(transport() == kTransportCard ? Link_FindCcidSession(os, k)
                                             : Link_FindHidSession(os, k));
  EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_ERR_INVALID_HANDLE);  // double close
  EXPECT_EQ(Link_Close(nullptr), DEV_OK);
  // The key is still there for a new open, with a new handle value.
  const std::uint32_t again = linktest::OpenFirst(transport());
  ASSERT_NE(again, 0u);
  EXPECT_NE(again, handle);
  EXPECT_EQ(linktest::CloseHandleValue(again), DEV_OK);
}

TEST_P(LinkTransportTest, ResetAndProtocolSwitchRules) {
  for (std::uint16_t p1p2 : {1, 2}) {
    // Refused by the key (0x6982): the code comes back and the link stays.
    std::uint32_t handle = linktest::OpenFirst(transport());
    ASSERT_NE(handle, 0u);
    key().AddFault(Fault::BareStatus(0x6982).OnIns(kResetIns));
    CommandBlock block;
    CommandBlock_Fill(block, kResetIns, p1p2, 0, nullptr, 0);
    EXPECT_EQ(Link_Transmit(Link_FindRecord(handle), block), DEV_ERR_SECURITY_STATUS);
    ASSERT_NE(Link_FindRecord(handle), nullptr);
    ExpectEchoWorks(handle);

    // Success: the key restarts, the link is closed and reported as success.
    CommandBlock_Fill(block, kResetIns, p1p2, 0, nullptr, 0);
    EXPECT_EQ(Link_Transmit(Link_FindRecord(handle), block), DEV_OK);
    EXPECT_EQ(Link_FindRecord(handle), nullptr);

    // Any other failure also closes it and reports success.
    handle = linktest::OpenFirst(transport());
    ASSERT_NE(handle, 0u);
    key().AddFault(Fault::BareStatus(0x6A82).OnIns(kResetIns));
    CommandBlock_Fill(block, kResetIns, p1p2, 0, nullptr, 0);
    EXPECT_EQ(Link_Transmit(Link_FindRecord(handle), block), DEV_OK);
    EXPECT_EQ(Link_FindRecord(handle), nullptr);
    key().ClearFaults();
  }
  // Other P1P2 values of INS 0x15 follow the ordinary rules.
  const std::uint32_t handle = linktest::OpenFirst(transport());
  key().AddFault(Fault::BareStatus(0x6A82).OnIns(kResetIns));
  CommandBlock block;
  CommandBlock_Fill(block, kResetIns, 3, 0, nullptr, 0);
  EXPECT_EQ(Link_Transmit(Link_FindRecord(handle), block), DEV_ERR_FILE_NOT_FOUND);
  EXPECT_NE(Link_FindRecord(handle), nullptr);
  EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_OK);
}

struct FaultCase {
  const char* what;
  Fault fault;
  std::uint32_t status;
  bool linkStays;
};

void RunFaultCases(LinkTransportTest& test, keysim::SimulatedKey& key,
                   const std::vector<FaultCase>& cases) {
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::uint32_t handle = linktest::OpenFirst(test.GetParam().transport);
    ASSERT_NE(handle, 0u);
    key.ClearFaults();
    key.AddFault(c.fault.OnIns(kEchoIns));
    CommandBlock block;
    linktest::FillEcho(block, 16, 1);
    EXPECT_EQ(Link_Transmit(Link_FindRecord(handle), block), c.status);
    key.ClearFaults();
    if (c.linkStays) {
      ASSERT_NE(Link_FindRecord(handle), nullptr);
      CommandBlock next;
      linktest::FillEcho(next, 24, 2);
      EXPECT_EQ(Link_Transmit(Link_FindRecord(handle), next), DEV_OK);
      EXPECT_EQ(next.replyLength, 24);
      EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_OK);
    } else {
      EXPECT_EQ(Link_FindRecord(handle), nullptr);
      EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_ERR_INVALID_HANDLE);
    }
    if (!key.present()) {
      key.Reinsert();
      if (test.GetParam().transport == kTransportCard) {
        ASSERT_TRUE(keysim::testkit::WaitForCard(keysim::testkit::kZelReader0.name, true));
      }
    }
  }
}

TEST_P(LinkTransportTest, InjectedFaultsGiveTheirStatusAndLinkState) {
  if (transport() == kTransportCard) {
    RunFaultCases(
        *this, key(),
        {
            {"transfer fails once: reconnect and retry", Fault::FailTransfer(), DEV_OK, true},
            {"transfer fails twice", Fault::FailTransfer().Times(2), DEV_ERR_COMM, false},
            {"reply of one byte", Fault::TruncateReply(1), DEV_ERR_COMM, false},
            {"bare 0x6C00", Fault::BareStatus(0x6C00), DEV_ERR_COMM, false},
            {"bare 0x6A82", Fault::BareStatus(0x6A82), DEV_ERR_FILE_NOT_FOUND, true},
            {"bare 0x6805", Fault::BareStatus(0x6805), 0xF000FF05u, true},
            {"bare unknown word", Fault::BareStatus(0x9001), DEV_ERR_UNKNOWN, true},
            {"plaintext length above the area", Fault::PlaintextLength(1041), DEV_ERR_LENGTH, true},
            {"plaintext length above the ciphertext", Fault::PlaintextLength(17), DEV_ERR_LENGTH,
             true},
            {"card removed", Fault::Remove(), DEV_ERR_COMM, false},
        });
  } else {
    RunFaultCases(
        *this, key(),
        {
            {"write fails", Fault::FailWrite(), DEV_ERR_UNKNOWN, true},
            {"read fails", Fault::FailTransfer(), DEV_ERR_COMM, true},
            {"chunk offset 1040", Fault::HidChunkOffset(1040), DEV_ERR_UNKNOWN, true},
            {"chunk offset far out", Fault::HidChunkOffset(0xFFFF), DEV_ERR_UNKNOWN, true},
            {"chunk length 59", Fault::HidChunkLength(59), DEV_ERR_COMM, true},
            {"chunk beyond the area", Fault::HidChunkOffset(1030), DEV_ERR_COMM, true},
            {"bare 0x6982", Fault::BareStatus(0x6982), DEV_ERR_SECURITY_STATUS, true},
            {"bare 0x6C00", Fault::BareStatus(0x6C00), DEV_ERR_COMM, true},
            {"plaintext length above the area", Fault::PlaintextLength(1041), DEV_ERR_LENGTH, true},
            {"plaintext length above the ciphertext", Fault::PlaintextLength(17), DEV_ERR_LENGTH,
             true},
        });
  }
}

TEST_P(LinkTransportTest, MissingChannelKeyClosesTheLink) {
  const std::uint32_t handle = linktest::OpenFirst(transport());
  ASSERT_NE(handle, 0u);
  DeviceRecord* record = Link_FindRecord(handle);
  if (transport() == kTransportCard) {
    Link_RemoveCcidSession(record->cardHandle);
  } else {
    Link_RemoveHidSession(reinterpret_cast<std::intptr_t>(record->hidHandle));
  }
  CommandBlock block;
  linktest::FillEcho(block, 8, 3);
  EXPECT_EQ(Link_Transmit(record, block),
            transport() == kTransportCard ? DEV_ERR_COMM : DEV_ERR_UNKNOWN);
  EXPECT_EQ(Link_FindRecord(handle), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Transports, LinkTransportTest,
                         ::testing::Values(TransportCase{"SmartCard", kTransportCard},
                                           TransportCase{"Hid", kTransportHid}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LinkSimTest, The65thOpenOfOneTransportClosesItsLeastRecentlyUsedLink) {
  std::uint32_t count = 0;
  ASSERT_EQ(Link_Enum(nullptr, &count), DEV_OK);
  const std::int32_t hidIndex = 2;
  ASSERT_EQ(Link_DeviceList().entries[hidIndex].transport, kTransportHid);
  std::vector<std::uint32_t> handles;
  for (int i = 0; i < 64; ++i) {
    std::uint32_t handle = 0;
    ASSERT_EQ(Link_Open(&handle, hidIndex), DEV_OK) << i;
    handles.push_back(handle);
  }
  std::uint32_t handle = 0xABCD;
  ASSERT_EQ(Link_Open(&handle, hidIndex), DEV_OK);
  EXPECT_EQ(std::set<std::uint32_t>(handles.begin(), handles.end()).count(handle), 0u);
  // The first link was used least recently: closed, its handle retired.
  EXPECT_EQ(linktest::CloseHandleValue(handles[0]), DEV_ERR_INVALID_HANDLE);
  for (std::size_t i = 1; i < handles.size(); ++i) {
    EXPECT_EQ(linktest::CloseHandleValue(handles[i]), DEV_OK);
  }
  EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_OK);
}

// The smart-card handshake reads its answer itself: exactly 130 bytes, and only the first
// status byte counts (the word it makes with 0x00 is mapped).
TEST_F(LinkSimTest, CardHandshakeAnswersOfTheWrongLengthOrStatus) {
  std::uint32_t count = 0;
  ASSERT_EQ(Link_Enum(nullptr, &count), DEV_OK);
  ASSERT_EQ(Link_DeviceList().entries[0].path, std::string(keysim::testkit::kZelReader0.name));
  struct Case {
    const char* what;
    Fault fault;
    std::uint32_t status;
  };
  const Case cases[] = {
      {"answer one byte short", Fault::TruncateReply(129), DEV_ERR_COMM},
      {"bare status word", Fault::BareStatus(0x9000), DEV_ERR_COMM},
      {"first status byte 0x6C", Fault::ReplyStatus(0x6C00), DEV_ERR_COMM},
      {"first status byte 0x6A", Fault::ReplyStatus(0x6A82), DEV_ERR_UNKNOWN},
      {"first status byte 0x68", Fault::ReplyStatus(0x6805), DEV_ERR_PIN},
      {"second status byte is not looked at", Fault::ReplyStatus(0x9012), DEV_OK},
  };
  for (const Case& c : cases) {
    keys_.card0->ClearFaults();
    keys_.card0->AddFault(c.fault.OnIns(0x10));
    std::uint32_t handle = 0;
    EXPECT_EQ(Link_Open(&handle, 0), c.status) << c.what;
    if (c.status == DEV_OK) {
      EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_OK) << c.what;
    } else {
      EXPECT_EQ(handle, 0u) << c.what;  // no handle issued
    }
  }
  keys_.card0->ClearFaults();
}

TEST_F(LinkSimTest, BareSuccessOnTheCardCarriesNoData) {
  const std::uint32_t handle = linktest::OpenFirst(kTransportCard);
  ASSERT_NE(handle, 0u);
  keys_.card0->AddFault(Fault::BareStatus(0x9000).OnIns(kEchoIns));
  CommandBlock block;
  linktest::FillEcho(block, 16, 5);
  EXPECT_EQ(Link_Transmit(Link_FindRecord(handle), block), DEV_OK);
  EXPECT_EQ(block.replyLength, 0);
  ASSERT_NE(Link_FindRecord(handle), nullptr);  // the link stays
  EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_OK);
}

// A reader whose name is the whole prefix followed by a letter is a key reader.
TEST_F(LinkSimTest, AReaderNamedWithThePrefixAndALetterIsTaken) {
  auto zelx = std::make_shared<keysim::SimulatedKey>();
  linktest::InstallEcho(*zelx);
  keysim::testkit::ScopedCard card(zelx, keysim::testkit::kZelxReader0);
  std::uint32_t count = 0;
  ASSERT_EQ(Link_Enum(nullptr, &count), DEV_OK);
  EXPECT_EQ(count, 4u);
  std::int32_t index = -1;
  const DeviceList& list = Link_DeviceList();
  for (std::uint32_t i = 0; i < list.count; ++i) {
    if (std::string(list.entries[i].path) == keysim::testkit::kZelxReader0.name) {
      index = static_cast<std::int32_t>(i);
    }
  }
  ASSERT_GE(index, 0);
  EXPECT_EQ(list.entries[index].transport, kTransportCard);
  std::uint32_t handle = 0;
  ASSERT_EQ(Link_Open(&handle, index), DEV_OK);
  CommandBlock block;
  linktest::FillEcho(block, 12, 4);
  EXPECT_EQ(Link_Transmit(Link_FindRecord(handle), block), DEV_OK);
  EXPECT_EQ(block.replyLength, 12);
  EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_OK);
}

// A listed key that is gone by the time it is opened: the open fails and issues no handle.
TEST_F(LinkSimTest, OpenAfterTheKeyVanished) {
  auto card = std::make_unique<keysim::testkit::ScopedCard>(
      std::make_shared<keysim::SimulatedKey>(), keysim::testkit::kZelxReader0);
  const std::string hidPath = keys_.hid->AddKey(std::make_shared<keysim::SimulatedKey>());
  std::uint32_t count = 0;
  ASSERT_EQ(Link_Enum(nullptr, &count), DEV_OK);
  ASSERT_EQ(count, 5u);
  std::int32_t cardIndex = -1;
  std::int32_t hidIndex = -1;
  const DeviceList& list = Link_DeviceList();
  for (std::uint32_t i = 0; i < list.count; ++i) {
    const std::string path = list.entries[i].path;
    if (path == keysim::testkit::kZelxReader0.name) cardIndex = static_cast<std::int32_t>(i);
    if (path == hidPath) hidIndex = static_cast<std::int32_t>(i);
  }
  ASSERT_GE(cardIndex, 0);
  ASSERT_GE(hidIndex, 0);
  card.reset();  // the card leaves its reader
  keys_.hid->Unplug(hidPath);
  for (std::int32_t index : {cardIndex, hidIndex}) {
    std::uint32_t handle = 0;
    EXPECT_EQ(Link_Open(&handle, index), DEV_ERR_COMM) << index;
    EXPECT_EQ(handle, 0u) << index;
  }
}

// Only HID interfaces 0 to 31 are examined, however many of them are skipped.
TEST_F(LinkSimTest, HidInterfacesFrom32OnAreNeverExamined) {
  for (std::size_t others : {31u, 32u}) {
    auto backend = std::make_shared<keysim::SimHidBackend>();
    for (std::size_t i = 0; i < others; ++i) backend->AddOtherDevice(0x1234, 0x0209);
    auto late = std::make_shared<keysim::SimulatedKey>();
    backend->AddKey(late);
    winlayer::hid::SetHidBackendForTesting(backend);
    std::uint32_t count = 0;
    ASSERT_EQ(Link_Enum(nullptr, &count), DEV_OK) << others;
    const bool listed = others < 32;
    EXPECT_EQ(count, listed ? 3u : 2u) << others;  // the two card keys, and the HID key if seen
    EXPECT_EQ(late->History().empty(), !listed) << others;
  }
  winlayer::hid::SetHidBackendForTesting(keys_.hid);
}

// A HID list that cannot be obtained ends the HID scan without a count, so the enumeration
// reports none; the card keys it listed before stay in the list and open by index.
class UnavailableListBackend : public winlayer::hid::Backend {
 public:
  std::optional<std::vector<winlayer::hid::DeviceInterface>> Enumerate() override {
    return std::nullopt;
  }
  std::unique_ptr<winlayer::hid::Device> Open(const std::string&) override { return nullptr; }
};

TEST_F(LinkSimTest, AnUnavailableHidListLeavesTheCardKeys) {
  winlayer::hid::SetHidBackendForTesting(std::make_shared<UnavailableListBackend>());
  std::uint32_t untouched = 0xABCD;
  EXPECT_EQ(Link_EnumHid(nullptr, &untouched), DEV_ERR_INVALID_HANDLE);
  EXPECT_EQ(untouched, 0xABCDu);
  std::uint32_t count = 0xABCD;
  EXPECT_EQ(Link_Enum(nullptr, &count), DEV_ERR_NO_DEVICE);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(Link_DeviceList().count, 2u);
  std::uint32_t handle = 0;
  ASSERT_EQ(Link_Open(&handle, 1), DEV_OK);
  EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_OK);
  winlayer::hid::SetHidBackendForTesting(keys_.hid);
}

}  // namespace

}  // namespace devlib
