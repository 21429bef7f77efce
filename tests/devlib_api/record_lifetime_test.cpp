// A handle closed by one thread while another is inside an exchange on it: the record stays
// alive for the thread that works with it, and its link is ended once, not twice.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>

#include "devlib/device_api.h"
#include "devlib/link/card_backend.h"
#include "devlib/link/device_record.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"
#include "devlib/link/transport.h"
#include "fake_wire_transport.h"
#include "temp_root.h"

namespace devlib {
namespace {

constexpr std::intptr_t kCard = 0x4001;

// Counts the disconnects of each card; no other call is expected.
class CountingCards final : public CardBackend {
 public:
  std::atomic<int> disconnects{0};
  CardStatus EstablishContext() override { return 0; }
  CardStatus ListReaders(std::vector<std::string>* names) override {
    names->clear();
    return 0;
  }
  CardStatus Connect(const char*, std::intptr_t*) override { return kUnexpected; }
  CardStatus Transmit(std::intptr_t, const std::uint8_t*, std::size_t, std::uint8_t*,
                      std::size_t*) override {
    return kUnexpected;
  }
  CardStatus Reconnect(std::intptr_t) override { return kUnexpected; }
  CardStatus Disconnect(std::intptr_t card) override {
    if (card == kCard) ++disconnects;
    return 0;
  }

 private:
  static constexpr CardStatus kUnexpected = 0x80100001;  // SCARD_F_INTERNAL_ERROR
};

class RecordLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Link_SetCardBackendForTesting(&cards_);
    Link_SetTransportForTesting(&fake_);
    fake_.set_reconnect_succeeds(false);
    DeviceRecord entry{};
    entry.transport = kTransportCard;
    entry.cardHandle = kCard;
    std::strcpy(entry.path, "KV QUORIN ZEL 00 00");
    entry.keyMutex = Link_OpenDeviceMutex(false, entry.path);
    ASSERT_NE(entry.keyMutex, nullptr);
    ASSERT_NE(Link_NewRecord(entry, &handle_), nullptr);
    const std::uint8_t channelKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    ASSERT_TRUE(Link_AddCcidSession(kCard, channelKey));
  }
  void TearDown() override {
    if (DeviceRecord* record = Link_FindRecord(handle_)) Link_Close(record);
    Link_SetTransportForTesting(nullptr);
    Link_SetCardBackendForTesting(nullptr);
  }

  testsupport::ScopedPlatformRoot root_;
  CountingCards cards_;
  linktest::FakeWireTransport fake_{Link_CardTransport().rules()};
  std::uint32_t handle_ = 0;
};

TEST_F(RecordLifetimeTest, ACloseWhileAnotherThreadsExchangeLosesTheLinkEndsItOnce) {
  // The exchange finds the connection gone, so it closes the link itself once it is done;
  // meanwhile another thread closes the same handle.
  fake_.QueueFailure(DEV_ERR_COMM, true);
  std::promise<void> inExchange;
  std::promise<void> letGo;
  std::shared_future<void> released = letGo.get_future().share();
  fake_.set_on_exchange([&] {
    inExchange.set_value();
    released.wait();
  });
  std::uint32_t callStatus = DEV_OK;
  std::thread caller([&] {
    std::uint8_t out[16] = {};
    callStatus = Dev_GenRandom(handle_, sizeof out, out);
  });
  inExchange.get_future().wait();
  std::uint32_t closeStatus = DEV_OK;
  std::thread closer([&] { closeStatus = Dev_Close(handle_); });
  // The closer has found the record and waits for the locks the exchange holds.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  letGo.set_value();
  caller.join();
  closer.join();

  EXPECT_EQ(callStatus, DEV_ERR_COMM);
  EXPECT_TRUE(closeStatus == DEV_OK || closeStatus == DEV_ERR_INVALID_HANDLE) << closeStatus;
  EXPECT_EQ(cards_.disconnects, 1) << "the link is ended once";
  EXPECT_EQ(fake_.sent().size(), 1u);
  EXPECT_EQ(Dev_Close(handle_), DEV_ERR_INVALID_HANDLE);
}

TEST_F(RecordLifetimeTest, ARecordClosedUnderAHolderIsRefusedToItWithNothingSent) {
  const RecordRef held = Link_UseRecord(handle_);
  ASSERT_NE(held, nullptr);
  std::thread closer([&] { EXPECT_EQ(Dev_Close(handle_), DEV_OK); });
  closer.join();
  EXPECT_EQ(Link_FindRecord(handle_), nullptr);
  // The holder's record is still there to be read, and its link is refused.
  CommandBlock block;
  CommandBlock_Fill(block, 0x12, 0, 0, nullptr, 0);
  EXPECT_EQ(Link_Transmit(held, block), DEV_ERR_INVALID_HANDLE);
  EXPECT_TRUE(fake_.sent().empty());
  EXPECT_EQ(Link_Close(held), DEV_ERR_INVALID_HANDLE);
  EXPECT_EQ(cards_.disconnects, 1);
}

}  // namespace
}  // namespace devlib
