// The global and per-key named mutexes between processes, without any key.
#include "devlib/link/locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "devlib/link/discovery.h"
#include "devlib/link/status.h"
#include "devlib/link/transport.h"
#include "lock_child.h"
#include "temp_root.h"
#include "winlayer/sync.h"

namespace devlib {

namespace {

using linktest::LockChild;

class LocksTest : public ::testing::Test {
 protected:
  testsupport::ScopedPlatformRoot root_;  // private mutex namespace for this test
  testsupport::TempDir dir_;
};

TEST_F(LocksTest, AProcessThatDiesHoldingTheGlobalMutexBlocksNoOne) {
  LockChild holder({"hold-global-and-die"});
  ASSERT_TRUE(holder.WaitForNotice());
  EXPECT_EQ(holder.Join(), 0);
  // Another process takes it: the dead owner's hold is gone. (This process may hold a global
  // mutex of an earlier test's root, opened once per process, so the check runs in a fresh one.)
  LockChild next({"take-global"});
  EXPECT_EQ(next.Join(), 0);
}

TEST_F(LocksTest, TheKeyMutexExcludesAnotherProcess) {
  const std::string marker = dir_.path() + "/child-done";
  LockChild child({"hold-key-mutex", marker});
  ASSERT_TRUE(child.WaitForNotice());
  DeviceRecord record{};
  record.keyMutex = Link_OpenDeviceMutex(false, "KV QUORIN ZEL 00 00");
  ASSERT_NE(record.keyMutex, nullptr);
  Link_Lock(&record);  // waits until the child released both mutexes
  EXPECT_TRUE(std::ifstream(marker).good());
  Link_Unlock(&record);
  CloseHandle(record.keyMutex);
  EXPECT_EQ(child.Join(), 0);
}

// What a child that tried a lock printed: its status, how long it took, its failure lines.
struct TryOutcome {
  std::string status;
  long long ms = -1;
  std::string lines;
};

TryOutcome ReadTry(LockChild& child, bool withLine) {
  TryOutcome outcome;
  outcome.status = child.ReadLine();
  const std::string ms = child.ReadLine();
  if (!ms.empty()) outcome.ms = std::stoll(ms);
  if (withLine) outcome.lines = child.ReadLine();
  return outcome;
}

TEST_F(LocksTest, AGlobalMutexHeldForeverFailsTheCallAfterTheBoundAndADeadHolderFreesIt) {
  testsupport::ScopedEnv bound("ZEL_DEVLIB_LOCK_WAIT_MS", "300");
  LockChild holder({"hold-global-forever"});
  ASSERT_TRUE(holder.WaitForNotice());
  LockChild waiter({"try-enum"});
  const TryOutcome outcome = ReadTry(waiter, true);
  EXPECT_EQ(outcome.status, "F0000004") << "DEV_ERR_COMM";
  EXPECT_GE(outcome.ms, 290);
  EXPECT_LT(outcome.ms, 10000);
  EXPECT_NE(outcome.lines.find("Link_Lock: Global\\KV_QUORIN-ZEL_GLOBE_MUTEX held by another"),
            std::string::npos)
      << outcome.lines;
  EXPECT_EQ(waiter.Join(), 0);

  // The holder dies holding it: the next call goes past the lock and scans (the child has
  // no keys, so the scan finds none).
  holder.Kill();
  EXPECT_EQ(holder.Join(), 128 + 9);
  LockChild after({"try-enum"});
  const TryOutcome freed = ReadTry(after, true);
  EXPECT_EQ(freed.status, "F0000001") << "DEV_ERR_NO_DEVICE";
  EXPECT_EQ(freed.lines.find("held by another"), std::string::npos) << freed.lines;
  EXPECT_EQ(after.Join(), 0);
}

TEST_F(LocksTest, AKeyMutexHeldForeverFailsTheLockAndLeavesTheGlobalMutexFree) {
  testsupport::ScopedEnv bound("ZEL_DEVLIB_LOCK_WAIT_MS", "300");
  LockChild holder({"hold-key-forever"});
  ASSERT_TRUE(holder.WaitForNotice());
  LockChild waiter({"try-key-lock"});
  const TryOutcome outcome = ReadTry(waiter, true);
  EXPECT_EQ(outcome.status, "F0000004") << "DEV_ERR_COMM";
  EXPECT_GE(outcome.ms, 290);
  EXPECT_NE(outcome.lines.find("Global\\KV QUORIN ZEL 00 00 held by another"), std::string::npos)
      << outcome.lines;
  // The waiter still runs, and holds neither mutex: another process takes the global one.
  LockChild other({"take-global"});
  EXPECT_EQ(other.Join(), 0);
  waiter.CloseInput();
  EXPECT_EQ(waiter.Join(), 0);
}

TEST(LockWait, TheBoundIsThirtySecondsUnlessTheSettingHoldsAWholeNumberInRange) {
  const struct {
    const char* value;
    std::uint32_t ms;
  } cases[] = {
      {nullptr, kDefaultLockWaitMs},
      {"250", 250},
      {"1", 1},
      {"3600000", 3600000},
      {"0", kDefaultLockWaitMs},
      {"3600001", kDefaultLockWaitMs},
      {"-5", kDefaultLockWaitMs},
      {"12ms", kDefaultLockWaitMs},
      {"", kDefaultLockWaitMs},
      {"99999999999999999999", kDefaultLockWaitMs},
  };
  EXPECT_EQ(kDefaultLockWaitMs, 30000u);
  for (const auto& c : cases) {
    if (c.value == nullptr) {
      unsetenv(kLockWaitVariable);
    } else {
      setenv(kLockWaitVariable, c.value, 1);
    }
    EXPECT_EQ(Link_LockWaitMs(), c.ms) << (c.value ? c.value : "(unset)");
  }
  unsetenv(kLockWaitVariable);
}

TEST_F(LocksTest, LocksAreRecursiveForTheHoldingThread) {
  DeviceRecord record{};
  record.keyMutex = Link_OpenDeviceMutex(false, "\\\\?\\hid#vid_3a5c&pid_0209");
  ASSERT_NE(record.keyMutex, nullptr);
  Link_Lock(&record);
  Link_Lock(&record);  // as a handshake inside an enumeration does
  Link_Unlock(&record);
  Link_Unlock(&record);
  // Released: another thread can take it now.
  std::atomic<bool> taken{false};
  std::thread other([&] {
    Link_Lock(&record);
    taken = true;
    Link_Unlock(&record);
  });
  other.join();
  EXPECT_TRUE(taken);
  CloseHandle(record.keyMutex);
}

TEST_F(LocksTest, NamesThatDoNotFitGetNoMutex) {
  EXPECT_EQ(Link_OpenDeviceMutex(false, std::string(249, 'n').c_str()), nullptr);
  EXPECT_EQ(Link_OpenDeviceMutex(false, nullptr), nullptr);
  HANDLE fits = Link_OpenDeviceMutex(false, std::string(248, 'n').c_str());
  EXPECT_NE(fits, nullptr);
  CloseHandle(fits);
}

}  // namespace

namespace {

class UnknownTransportTest : public ::testing::Test {
 protected:
  testsupport::ScopedPlatformRoot root_;
};

TEST_F(UnknownTransportTest, CloseRefusesAndKeepsTheRecordTransmitRefuses) {
  DeviceRecord entry{};
  entry.transport = 7;
  std::uint32_t handle = 0;
  DeviceRecord* record = Link_NewRecord(entry, &handle);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(Link_Close(record), DEV_ERR_INVALID_HANDLE);
  EXPECT_EQ(Link_FindRecord(handle), record);
  CommandBlock block;
  CommandBlock_Fill(block, 0x12, 0, 0, nullptr, 0);
  EXPECT_EQ(Link_Transmit(record, block), DEV_ERR_INVALID_PARAM);
  EXPECT_EQ(block.ins, 0x12);  // untouched: nothing enciphered
  EXPECT_TRUE(Link_FreeRecord(record));
}

TEST_F(UnknownTransportTest, OpenOfSuchAListEntryIssuesNoHandle) {
  DeviceList& list = Link_DeviceList();
  list = DeviceList{};
  list.entries[0].transport = 9;
  list.count = 1;
  std::uint32_t handle = 0xABCD;
  EXPECT_EQ(Link_Open(&handle, 0), DEV_ERR_UNKNOWN);
  EXPECT_EQ(handle, 0xABCDu);
  list = DeviceList{};
}

}  // namespace

}  // namespace devlib
