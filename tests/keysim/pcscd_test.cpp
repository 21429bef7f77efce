// A real pcsc-lite client (SCardConnect T=1, SCardTransmit) exchanging with simulated cards
// through the machine's pcscd and its vpcd readers.
#include <PCSC/winscard.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>

#include "pcsc_support.h"
#include "subprocess.h"

namespace keysim::testkit {
namespace {

class PcscdTest : public ::testing::Test {
 protected:
  PcscdLock lock;  // the readers are the machine's: one test at a time, across worktrees
};

TEST_F(PcscdTest, ReadersOfTheTestConfiguration) {
  auto readers = ListReaders();
  for (const TestReader& r : {kZelReader0, kZelReader1, kZelxReader0, kOtherReader0})
    EXPECT_NE(std::find(readers.begin(), readers.end(), r.name), readers.end()) << r.name;
  auto keyReaders = std::count_if(readers.begin(), readers.end(), [](const std::string& name) {
    return name.compare(0, 13, "KV QUORIN ZEL") == 0;
  });
  EXPECT_GE(keyReaders, 2);
  EXPECT_LT(static_cast<std::size_t>(keyReaders), readers.size());
}

TEST_F(PcscdTest, HandshakeAndFullSizeCommandsThroughPcscd) {
  auto key = std::make_shared<SimulatedKey>();
  ScopedCard card(key, kZelReader0);
  CardConnection connection(kZelReader0.name);
  auto handshake = connection.Handshake();
  ASSERT_TRUE(handshake);
  EXPECT_EQ(handshake->channelKey, *key->CurrentChannelKey());

  // The whole data area in 1032-byte commands, read back in 1018-byte replies.
  Bytes area(8192);
  for (std::size_t i = 0; i < area.size(); ++i) area[i] = static_cast<std::uint8_t>(i * 31 + 5);
  for (std::size_t at = 0; at < area.size(); at += 1018) {
    std::size_t n = std::min<std::size_t>(1018, area.size() - at);
    auto reply = connection.Command(DataAreaWrite(static_cast<std::uint16_t>(at),
                                                  Bytes(area.begin() + at, area.begin() + at + n)));
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 0x9000);
  }
  EXPECT_EQ(key->History()[1].wire.size(), 1032u);
  Bytes back;
  for (std::size_t at = 0; at < area.size(); at += 1018) {
    auto n = static_cast<std::uint16_t>(std::min<std::size_t>(1018, area.size() - at));
    auto reply = connection.Command(DataAreaRead(static_cast<std::uint16_t>(at), n));
    ASSERT_TRUE(reply);
    back.insert(back.end(), reply->data.begin(), reply->data.end());
  }
  EXPECT_EQ(back, area);
  auto bad = connection.Command(MakeCommand(0x7F));
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 0x6986);
}

TEST_F(PcscdTest, TwoCardsInTwoReaders) {
  KeyConfig a, b;
  a.hardwareId = {0xA, 0, 0, 0, 0, 0, 0, 1};
  b.hardwareId = {0xB, 0, 0, 0, 0, 0, 0, 2};
  ScopedCard first(std::make_shared<SimulatedKey>(a), kZelReader0);
  ScopedCard second(std::make_shared<SimulatedKey>(b), kZelxReader0);
  CardConnection one(kZelReader0.name), two(kZelxReader0.name);
  auto h1 = one.Handshake();
  auto h2 = two.Handshake();
  ASSERT_TRUE(h1 && h2);
  EXPECT_EQ(h1->deviceInfo.hardwareId[0], 0xA);
  EXPECT_EQ(h2->deviceInfo.hardwareId[0], 0xB);
  EXPECT_EQ(one.Command(MakeCommand(0x11))->status, 0x9000);
  EXPECT_EQ(two.Command(MakeCommand(0x11))->status, 0x9000);
}

TEST_F(PcscdTest, ShortAndBareRepliesReachTheClient) {
  auto key = std::make_shared<SimulatedKey>();
  ScopedCard card(key, kZelReader1);
  CardConnection connection(kZelReader1.name);
  ASSERT_TRUE(connection.Handshake());
  struct Case {
    Fault fault;
    std::size_t size;
  } cases[] = {{Fault::TruncateReply(1), 1},   {Fault::TruncateReply(3), 3},
               {Fault::BareStatus(0x6C00), 2}, {Fault::BareStatus(0x6982), 2},
               {Fault::BareStatus(0x9001), 2}, {Fault::PlaintextLength(1041), 36}};
  for (const Case& c : cases) {
    key->AddFault(c.fault);
    Bytes reply;
    ASSERT_EQ(connection.Transmit(
                  FakeHost::EncryptCommand(connection.channelKey(), MakeCommand(0x87, 0)), reply),
              SCARD_S_SUCCESS);
    EXPECT_EQ(reply.size(), c.size);
  }
  Bytes reply;
  key->AddFault(Fault::BareStatus(0x6982));
  connection.Transmit(FakeHost::EncryptCommand(connection.channelKey(), MakeCommand(0x11)), reply);
  EXPECT_EQ(reply, Bytes({0x69, 0x82}));
}

TEST_F(PcscdTest, TransferFailsOnceThenWorksAfterReconnect) {
  auto key = std::make_shared<SimulatedKey>();
  ScopedCard card(key, kZelReader0);
  CardConnection connection(kZelReader0.name);
  ASSERT_TRUE(connection.Handshake());
  key->AddFault(Fault::FailTransfer());
  Bytes request = FakeHost::EncryptCommand(connection.channelKey(), DataAreaWrite(0, {7}));
  Bytes reply;
  EXPECT_NE(connection.Transmit(request, reply), SCARD_S_SUCCESS);
  EXPECT_EQ(connection.Reconnect(), SCARD_S_SUCCESS);
  ASSERT_EQ(connection.Transmit(request, reply), SCARD_S_SUCCESS);  // same bytes again
  EXPECT_EQ(FakeHost::DecodeCardReply(connection.channelKey(), reply)->status, 0x9000);
  auto history = key->History();
  ASSERT_GE(history.size(), 3u);
  EXPECT_FALSE(history[history.size() - 2].executed);
  EXPECT_TRUE(history.back().executed);
}

TEST_F(PcscdTest, TransferFailsForGood) {
  auto key = std::make_shared<SimulatedKey>();
  ScopedCard card(key, kZelReader0);
  CardConnection connection(kZelReader0.name);
  ASSERT_TRUE(connection.Handshake());
  key->AddFault(Fault::FailTransfer().Times(Fault::kForever));
  Bytes request = FakeHost::EncryptCommand(connection.channelKey(), MakeCommand(0x11));
  Bytes reply;
  EXPECT_NE(connection.Transmit(request, reply), SCARD_S_SUCCESS);
  EXPECT_EQ(connection.Reconnect(), SCARD_S_SUCCESS);
  EXPECT_NE(connection.Transmit(request, reply), SCARD_S_SUCCESS);
}

TEST_F(PcscdTest, EmptyReplyReachesTheClient) {
  // After an empty answer the card leaves the reader for a moment and comes back.
  auto key = std::make_shared<SimulatedKey>();
  ScopedCard card(key, kZelReader0);
  CardConnection connection(kZelReader0.name);
  ASSERT_TRUE(connection.Handshake());
  key->AddFault(Fault::TruncateReply(0));
  Bytes reply;
  EXPECT_EQ(connection.Transmit(
                FakeHost::EncryptCommand(connection.channelKey(), MakeCommand(0x11)), reply),
            SCARD_S_SUCCESS);
  EXPECT_EQ(reply.size(), 0u);
  EXPECT_TRUE(key->History().back().executed);
  EXPECT_TRUE(WaitForCard(kZelReader0.name, true));
}

TEST_F(PcscdTest, CardRemovedMidExchange) {
  auto key = std::make_shared<SimulatedKey>();
  ScopedCard card(key, kZelReader0);
  {
    CardConnection connection(kZelReader0.name);
    ASSERT_TRUE(connection.Handshake());
    key->AddFault(Fault::Remove());
    Bytes request = FakeHost::EncryptCommand(connection.channelKey(), MakeCommand(0x11));
    Bytes reply;
    // The reader driver reports a card that vanishes mid-exchange as an empty answer (or,
    // when it already knows, as a failed transfer).
    long rv = connection.Transmit(request, reply);
    EXPECT_TRUE(rv != SCARD_S_SUCCESS || reply.empty()) << rv;
    EXPECT_TRUE(WaitForCard(kZelReader0.name, false));
    EXPECT_NE(connection.Reconnect(), SCARD_S_SUCCESS);
  }
  key->Reinsert();
  ASSERT_TRUE(WaitForCard(kZelReader0.name, true));
  CardConnection again(kZelReader0.name);
  EXPECT_TRUE(again.Handshake());
}

// A card whose process ended without taking it out still shows in its reader until pcscd
// polls it again; the next card must not be taken for present in its place.
TEST_F(PcscdTest, ACardLeftBehindIsNotTakenForTheNextOne) {
  auto left = std::make_unique<VpcdCard>(std::make_shared<SimulatedKey>(), kZelxReader0.port);
  ASSERT_TRUE(WaitForCard(kZelxReader0.name, true));
  left.reset();  // gone, without waiting for the reader to show it
  auto key = std::make_shared<SimulatedKey>();
  ScopedCard card(key, kZelxReader0);
  CardConnection connection(kZelxReader0.name);
  EXPECT_TRUE(connection.Handshake());
  EXPECT_FALSE(key->History().empty());
}

TEST_F(PcscdTest, ProgramServesACard) {
  testsupport::Subprocess program({KEYSIM_PROGRAM, "--vpcd-port", std::to_string(kZelxReader1.port),
                                   "--hardware-id", "0102030405060708"});
  bool present = WaitForCard(kZelxReader1.name, true);
  if (present) {
    CardConnection connection(kZelxReader1.name);
    auto handshake = connection.Handshake();
    ASSERT_TRUE(handshake);
    EXPECT_EQ(handshake->deviceInfo.hardwareId[7], 8);
  }
  program.kill(SIGTERM);
  EXPECT_TRUE(present);
  EXPECT_EQ(program.wait(std::chrono::seconds(30)), 0);
  EXPECT_TRUE(WaitForCard(kZelxReader1.name, false));
}

}  // namespace
}  // namespace keysim::testkit
