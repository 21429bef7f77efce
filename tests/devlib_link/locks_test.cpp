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
