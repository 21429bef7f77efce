// The named mutexes between processes: exchanges with one key are serialised, and a process
// that dies holding the global mutex does not block the others.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "devlib/link/discovery.h"
#include "devlib/link/locks.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "fork_child.h"
#include "sim_fixture.h"

namespace devlib {

namespace {

using linktest::Child;

class LinkLocksTest : public ::testing::Test {
 protected:
  linktest::SimulatedKeys keys_;
};

TEST_F(LinkLocksTest, AnExchangeWaitsForTheProcessHoldingTheKeyMutex) {
  // The child opens the first card, takes the locks, and only then (after a pause) runs its
  // own exchange; the parent's exchange with the same key must reach it after the child's.
  Child child = Child::Start([](const std::function<void()>& notify) {
    const std::uint32_t handle = linktest::OpenFirst(kTransportCard);
    if (handle == 0) return 10;
    DeviceRecord* record = Link_FindRecord(handle);
    Link_Lock(record);
    notify();
    usleep(400 * 1000);
    CommandBlock block;
    linktest::FillEcho(block, 8, 0xC1);
    const std::uint32_t status = Link_Transmit(record, block);
    Link_Unlock(record);
    return status == DEV_OK && Link_Close(record) == DEV_OK ? 0 : 11;
  });
  ASSERT_TRUE(child.WaitForNotice());
  const std::uint32_t handle = linktest::OpenFirst(kTransportCard);  // waits for the child
  ASSERT_NE(handle, 0u);
  CommandBlock block;
  linktest::FillEcho(block, 8, 0x9A);
  EXPECT_EQ(Link_Transmit(Link_FindRecord(handle), block), DEV_OK);
  EXPECT_EQ(child.Join(), 0);
  EXPECT_EQ(linktest::CloseHandleValue(handle), DEV_OK);

  std::vector<std::uint8_t> order;
  for (const auto& r : keys_.card0->History()) {
    if (r.command && r.command->ins == linktest::kEchoIns) order.push_back(r.command->data[0]);
  }
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], linktest::EchoPattern(8, 0xC1)[0]);
  EXPECT_EQ(order[1], linktest::EchoPattern(8, 0x9A)[0]);
}

TEST_F(LinkLocksTest, TwoProcessesExchangingAtOnceAllSucceed) {
  constexpr int kRounds = 60;
  auto run = [](unsigned seed) {
    const std::uint32_t handle = linktest::OpenFirst(kTransportCard);
    if (handle == 0) return 20;
    for (int i = 0; i < kRounds; ++i) {
      const std::size_t lc = (i * 97 + seed) % 1025;
      CommandBlock block;
      linktest::FillEcho(block, lc, seed + i);
      DeviceRecord* record = Link_FindRecord(handle);
      if (record == nullptr || Link_Transmit(record, block) != DEV_OK) return 21;
      if (block.replyLength != lc || std::vector<std::uint8_t>(block.data, block.data + lc) !=
                                         linktest::EchoPattern(lc, seed + i)) {
        return 22;
      }
    }
    return linktest::CloseHandleValue(handle) == DEV_OK ? 0 : 23;
  };
  Child a = Child::Start([&](const std::function<void()>&) { return run(1); });
  Child b = Child::Start([&](const std::function<void()>&) { return run(500); });
  EXPECT_EQ(a.Join(), 0);
  EXPECT_EQ(b.Join(), 0);
  std::size_t echoes = 0;
  for (const auto& r : keys_.card0->History()) {
    if (r.command && r.command->ins == linktest::kEchoIns) ++echoes;
  }
  EXPECT_EQ(echoes, 2u * kRounds);
}

}  // namespace

}  // namespace devlib
