// The pool that slow readers' queues share: what each queues beyond its own allowance counts,
// and queues that drained or whose connection is gone stop counting without being told.
#include "output_budget.h"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr std::size_t kPool = 1000;
constexpr std::size_t kSmall = 100;

// Queues by connection, as the sockets would drain them.
struct Queues {
  std::map<int, std::size_t> bytes;
  wsrelay::OutputBudget::Queued of(int id) {
    return [this, id] { return bytes.count(id) ? bytes[id] : 0; };
  }
};

// Connection a asks for `wouldQueue` after the others hold what `others` says.
struct Case {
  const char* what;
  std::map<int, std::size_t> others;  // admitted first, each with this much queued
  std::size_t wouldQueue;
  bool admitted;
};

TEST(OutputBudget, CountsOnlyWhatEachQueueHoldsBeyondItsAllowance) {
  const Case cases[] = {
      {"within its allowance, whatever the pool holds", {{2, 1100}}, 100, true},
      {"the pool empty, exactly the pool", {}, kSmall + kPool, true},
      {"the pool empty, one byte over", {}, kSmall + kPool + 1, false},
      {"others drawing 600, 400 left", {{2, 700}}, kSmall + 400, true},
      {"others drawing 600, 401 asked", {{2, 700}}, kSmall + 401, false},
      {"others within their allowance draw nothing", {{2, 100}, {3, 90}}, kSmall + kPool, true},
      {"two others drawing the whole pool", {{2, 600}, {3, 600}}, kSmall + 1, false},
  };
  for (const Case& c : cases) {
    Queues queues;
    wsrelay::OutputBudget budget(kPool, kSmall);
    for (const auto& [id, held] : c.others) {
      queues.bytes[id] = held;
      ASSERT_TRUE(budget.admits(&queues.bytes[id], held, queues.of(id))) << c.what;
    }
    int a = 0;
    EXPECT_EQ(budget.admits(&a, c.wouldQueue, queues.of(1)), c.admitted) << c.what;
  }
}

TEST(OutputBudget, DrainedAndVanishedQueuesGiveTheirShareBack) {
  Queues queues;
  wsrelay::OutputBudget budget(kPool, kSmall);
  int a = 0, b = 0, c = 0;
  queues.bytes[1] = 600;
  queues.bytes[2] = 700;
  ASSERT_TRUE(budget.admits(&a, 600, queues.of(1)));
  EXPECT_FALSE(budget.admits(&b, 700, queues.of(2)));
  queues.bytes[2] = 0;
  EXPECT_EQ(budget.held(), 500u);

  queues.bytes[1] = 50;  // a's socket took most of it
  EXPECT_EQ(budget.held(), 0u);
  queues.bytes[2] = 1100;
  EXPECT_TRUE(budget.admits(&b, 1100, queues.of(2)));
  EXPECT_EQ(budget.held(), 1000u);

  queues.bytes.erase(2);  // b's connection is gone
  queues.bytes[3] = 1100;
  EXPECT_TRUE(budget.admits(&c, 1100, queues.of(3)));
}

TEST(OutputBudget, AQueueAskingAgainIsNotCountedTwice) {
  Queues queues;
  wsrelay::OutputBudget budget(kPool, kSmall);
  int a = 0;
  queues.bytes[1] = 800;
  ASSERT_TRUE(budget.admits(&a, 800, queues.of(1)));
  // It now asks for 1100 in all: its 700 already drawn are part of that, not added to it.
  EXPECT_TRUE(budget.admits(&a, 1100, queues.of(1)));
  queues.bytes[1] = 1100;
  EXPECT_EQ(budget.held(), 1000u);
}

}  // namespace
