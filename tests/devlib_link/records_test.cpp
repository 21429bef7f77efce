/*
 * Three pieces of the link layer are checked here, all inside one process and with no key
 * attached: how a device path becomes a mutex name, the two session tables (smart card and HID)
 * that map a handle to an 8-byte key, and how open records get their handles. The session-table
 * test removes every row it added, so the tables are empty again for any later test in the same
 * run.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "devlib/link/device_record.h"
#include "devlib/link/locks.h"
#include "devlib/link/session_table.h"

namespace devlib {

namespace {

// Every backslash becomes 'R', and "Global\\" goes in front unless the second argument is true.
TEST(DeviceMutexName, BackslashesBecomeRAndTheGlobalPrefixIsAdded) {
  char name[kMutexNameMax + 1];
  ASSERT_TRUE(Link_DeviceMutexName("KV QUORIN ZEL 00 00", false, name));
  EXPECT_STREQ(name, "Global\\KV QUORIN ZEL 00 00");
  ASSERT_TRUE(Link_DeviceMutexName("\\\\?\\hid#vid_3a5c", false, name));
  EXPECT_STREQ(name, "Global\\RR?Rhid#vid_3a5c");
  ASSERT_TRUE(Link_DeviceMutexName("\\\\?\\hid", true, name));
  EXPECT_STREQ(name, "RR?Rhid");
}

TEST(DeviceMutexName, TooLongNamesAreRefusedNotTruncated) {
  char name[kMutexNameMax + 1];
  // Filling the buffer with 'x' shows whether a refused call wrote anything, even a terminator.
  std::memset(name, 'x', sizeof name);
  // "Global\\" is 7 characters, so a path of kMutexNameMax - 7 characters gives a name of exactly
  // kMutexNameMax; one more character is refused.
  const std::string fits(kMutexNameMax - 7, 'a');
  ASSERT_TRUE(Link_DeviceMutexName(fits.c_str(), false, name));
  EXPECT_EQ(std::strlen(name), kMutexNameMax);
  const std::string tooLong = fits + "b";
  std::memset(name, 'x', sizeof name);
  EXPECT_FALSE(Link_DeviceMutexName(tooLong.c_str(), false, name));
  EXPECT_EQ(name[0], 'x');
  // Without the prefix (9x family) the same name fits.
  EXPECT_TRUE(Link_DeviceMutexName(tooLong.c_str(), true, name));
}

TEST(SessionTable, AddFindRemoveAndCapacity) {
  const std::uint8_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::uint8_t out[8] = {9, 9, 9, 9, 9, 9, 9, 9};
  EXPECT_FALSE(Link_FindCcidSession(0x1234, out));
  EXPECT_EQ(out[0], 9);            // untouched when there is no row
  Link_RemoveCcidSession(0x1234);  // nothing to remove: no effect

  // Each table holds 64 rows; the first key byte is set to h so each row can be told apart when it
  // is found.
  for (std::intptr_t h = 1; h <= 64; ++h) {
    std::uint8_t k[8] = {static_cast<std::uint8_t>(h)};
    ASSERT_TRUE(Link_AddCcidSession(0x1000 + h, k)) << h;
  }
  // A full table refuses the add rather than replacing a row.
  EXPECT_FALSE(Link_AddCcidSession(0x2000, key));  // 65th link of one transport
  EXPECT_TRUE(Link_AddHidSession(0x2000, key));    // the other table is separate
  ASSERT_TRUE(Link_FindCcidSession(0x1000 + 17, out));
  EXPECT_EQ(out[0], 17);
  EXPECT_FALSE(Link_FindHidSession(0x1000 + 17, out));

  Link_RemoveCcidSession(0x1000 + 17);
  EXPECT_FALSE(Link_FindCcidSession(0x1000 + 17, out));
  // Removing handle 0x1011 freed a row, so this 65th live handle now fits.
  EXPECT_TRUE(Link_AddCcidSession(0x3000, key));  // the freed row is reused
  ASSERT_TRUE(Link_FindCcidSession(0x3000, out));
  EXPECT_EQ(0, std::memcmp(out, key, 8));

  // Cleanup, so other tests in this process start with empty tables.
  for (std::intptr_t h = 1; h <= 64; ++h) Link_RemoveCcidSession(0x1000 + h);
  Link_RemoveCcidSession(0x3000);
  Link_RemoveHidSession(0x2000);
}

TEST(OpenRecords, HandlesAreValidRetiredOnFreeAndNeverReused) {
  DeviceRecord entry{};
  std::strcpy(entry.path, "KV QUORIN ZEL 00 00");
  std::set<std::uint32_t> seen;
  // A freed handle must never come back: 200 allocate/free rounds must all give distinct handles,
  // each nonzero and below 0xF0000000, where the status values such as F0000004 lie.
  for (int round = 0; round < 200; ++round) {
    std::uint32_t handle = 0;
    DeviceRecord* record = Link_NewRecord(entry, &handle);
    ASSERT_NE(record, nullptr);
    EXPECT_NE(handle, 0u);
    EXPECT_LT(handle, 0xF0000000u);
    EXPECT_TRUE(seen.insert(handle).second) << "reused " << handle;
    EXPECT_EQ(Link_FindRecord(handle), record);
    EXPECT_STREQ(record->path, entry.path);
    EXPECT_TRUE(Link_FreeRecord(record));
    EXPECT_EQ(Link_FindRecord(handle), nullptr);
  }
  // Neither 0 nor a value in the status range ever names a record.
  EXPECT_EQ(Link_FindRecord(0), nullptr);
  EXPECT_EQ(Link_FindRecord(0xF0000002u), nullptr);
}

}  // namespace

}  // namespace devlib
