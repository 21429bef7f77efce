// The named mutexes between processes: exchanges with one key are serialised, and a process
// that dies holding the global mutex does not block the others.
#include <gtest/gtest.h>

#include <string>

#include "devlib/link/discovery.h"
#include "devlib/link/locks.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "lock_child.h"
#include "sim_fixture.h"

namespace devlib {

namespace {

using linktest::LockChild;

class LinkLocksTest : public ::testing::Test {
 protected:
  linktest::SimulatedKeys keys_;
};

TEST_F(LinkLocksTest, AnExchangeWaitsForTheProcessHoldingTheKeyMutex) {
  // The child opens the first card, takes the locks, and only then (after a pause) runs its
  // own exchange; the parent's exchange with the same key must reach it after the child's.
  LockChild child({"hold-card", "0xC1"});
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
  LockChild a({"echo-rounds", "1", std::to_string(kRounds)});
  LockChild b({"echo-rounds", "500", std::to_string(kRounds)});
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
