// The key model on plaintext commands: status words, PIN counters, storage, clock.
#include "keysim/key_model.h"

#include <gtest/gtest.h>

#include <cstring>

#include "fake_host.h"

namespace keysim::testkit {
namespace {

// Builds the payload of a storage read or write: two zero bytes, then the offset and the length as
// little-endian 16-bit values, then any bytes to write. For example, Access(0, 4) gives 00 00 00
// 00 04 00.
Bytes Access(std::uint16_t offset, std::uint16_t length, const Bytes& payload = {}) {
  Bytes b = {0, 0};
  AppendLe16(b, offset);
  AppendLe16(b, length);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}
// Sends the ChangePinBlock as the raw bytes of its in-memory layout. Each PIN length is narrowed
// to one byte, and the PINs must fit the block's fields.
Bytes ChangeBlock(std::uint16_t tries, const std::string& oldPin, const std::string& newPin) {
  ChangePinBlock block{};
  StoreLe16(block.tryCount, tries);
  block.oldLength = static_cast<std::uint8_t>(oldPin.size());
  std::memcpy(block.oldPin, oldPin.data(), oldPin.size());
  block.newLength = static_cast<std::uint8_t>(newPin.size());
  std::memcpy(block.newPin, newPin.data(), newPin.size());
  const auto* p = reinterpret_cast<const std::uint8_t*>(&block);
  return Bytes(p, p + sizeof block);
}

// The factory PINs are read from a default KeyConfig, so these tests follow whatever defaults it
// holds.
const std::string kAdmin = KeyConfig{}.adminPin;
const std::string kUser = KeyConfig{}.userPin;

class KeyModelTest : public ::testing::Test {
 protected:
  // A fixed clock and seed make the time and random replies repeatable.
  KeyConfig Config() {
    KeyConfig c;
    c.fixedClock = 1'700'000'000;
    c.randomSeed = 7;
    return c;
  }
  // Returns only the status word of the reply.
  std::uint16_t Sw(const Command& c) { return model.Execute(c).sw; }
  // A failed ASSERT here returns only from this helper, not from the test that called it.
  void LoginAdmin() { ASSERT_EQ(Sw(MakeCommand(0x20, 1, 0, Text(kAdmin))), 0x9000); }

  // gtest builds a new fixture per test, so each test starts with a fresh model.
  KeyModel model{Config()};
};

TEST_F(KeyModelTest, StatusWordsOfMalformedCommands) {
  struct Case {
    const char* what;
    Command command;
    std::uint16_t sw;
  } cases[] = {
      {"unknown INS", MakeCommand(0x7F), 0x6986},
      {"reset state with data", MakeCommand(0x11, 0, 0, {1}), 0x6A87},
      {"LED flag 4", MakeCommand(0x12, 4), 0x6B00},
      {"random of 0 bytes", MakeCommand(0x12, 3, 0), 0x6A86},
      {"random of 129 bytes", MakeCommand(0x12, 3, 129), 0x6A86},
      {"user id of 3 bytes", MakeCommand(0x13, 0, 0, {1, 2, 3}), 0x6A87},
      {"user id without admin PIN", MakeCommand(0x13, 0, 0, Le32(5)), 0x6982},
      {"protocol flag 2", MakeCommand(0x15, 2, 2), 0x6A86},
      {"verify with flag 2", MakeCommand(0x20, 2, 0, Text(kUser)), 0x6B00},
      {"admin PIN of 15 characters", MakeCommand(0x20, 1, 0, Text(kAdmin.substr(1))), 0x6A87},
      {"user PIN of 17 characters", MakeCommand(0x20, 0, 0, Text(std::string(17, '1'))), 0x6A87},
      {"change block of 43 bytes", MakeCommand(0x21, 0, 0, Bytes(43)), 0x6A87},
      {"change with try count 0", MakeCommand(0x21, 0, 0, ChangeBlock(0, kUser, "1")), 0x6A86},
      {"read a file", MakeCommand(0x31, 1, 0x1001, Access(0, 4)), 0x6A82},
      {"read with type 2", MakeCommand(0x31, 2, 0xFFFF, Access(0, 4)), 0x6B00},
      {"read 1019 bytes", MakeCommand(0x31, 1, 0xFFFF, Access(0, 1019)), 0x6A87},
      {"read past the end", MakeCommand(0x31, 1, 0xFFFF, Access(8190, 3)), 0x6A86},
      {"write count mismatch", MakeCommand(0x32, 1, 0xFFFF, Access(0, 3, {1, 2})), 0x6A87},
      {"write past the end", MakeCommand(0x32, 1, 0xFFFF, Access(8191, 2, {1, 2})), 0x6A86},
      {"shared memory of 33 bytes", MakeCommand(0x87, 1, 0, Bytes(33)), 0x6A87},
      {"deadline 0", MakeCommand(0x88, 0, 1, Le32(0)), 0x6A86},
      {"deadline in days above 0xFFFF", MakeCommand(0x88, 0, 0, Le32(0x10000)), 0x6A86},
      {"clock with P1P2 3", MakeCommand(0x88, 3), 0x6B00},
  };
  // Among the cases, 1019 bytes is one more than the 1018-byte maximum transfer, offset 8190 plus
  // 3 bytes runs past the 8192-byte area, and kAdmin.substr(1) is one character short of the admin
  // PIN's length.
  for (const Case& c : cases) EXPECT_EQ(Sw(c.command), c.sw) << c.what;
}

// Each wrong try returns 0x68 with the tries left in the low byte, counting from 7 down to 0 over
// eight tries.
TEST_F(KeyModelTest, WrongPinsCountDownAndBlock) {
  for (int left = 7; left >= 0; --left)
    EXPECT_EQ(Sw(MakeCommand(0x20, 0, 0, Text("999"))), 0x6800 | left);
  EXPECT_EQ(Sw(MakeCommand(0x20, 0, 0, Text(kUser))), 0x6983);  // blocked, even when right
  // The administrator unblocks it; the factory PIN works with all its tries again.
  EXPECT_EQ(Sw(MakeCommand(0x21, 2, 0, Text(kAdmin))), 0x9000);
  // After the unblock, one wrong try leaves 7, which shows the counter was restored to 8.
  EXPECT_EQ(Sw(MakeCommand(0x20, 0, 0, Text("999"))), 0x6807);
  EXPECT_EQ(Sw(MakeCommand(0x20, 0, 0, Text(kUser))), 0x9000);
  EXPECT_EQ(model.state().userPin.triesLeft, 8);
}

// A wrong admin PIN sent while resetting the user PIN costs one of the administrator's tries, not
// the user's.
TEST_F(KeyModelTest, WrongAdminPinOnUserResetCostsAdminTries) {
  EXPECT_EQ(Sw(MakeCommand(0x21, 2, 0, Text(std::string(16, 'x')))), 0x6807);
  EXPECT_EQ(model.state().adminPin.triesLeft, 7);
}

TEST_F(KeyModelTest, ChangePinReplacesPinAndTries) {
  // A wrong old PIN costs a try (7 left) and changes nothing.
  EXPECT_EQ(Sw(MakeCommand(0x21, 0, 0, ChangeBlock(3, "wrong", "4321"))), 0x6807);
  EXPECT_EQ(Sw(MakeCommand(0x21, 0, 0, ChangeBlock(3, kUser, "4321"))), 0x9000);
  // The change set 3 tries. The old PIN is now wrong, so it uses one of them and leaves 2.
  EXPECT_EQ(Sw(MakeCommand(0x20, 0, 0, Text(kUser))), 0x6802);
  EXPECT_EQ(Sw(MakeCommand(0x20, 0, 0, Text("4321"))), 0x9000);
  const std::string newAdmin = "FEDCBA9876543210";
  // An admin PIN must have the full 16 characters, so "short" is refused by length.
  EXPECT_EQ(Sw(MakeCommand(0x21, 1, 0, ChangeBlock(5, kAdmin, "short"))), 0x6A87);
  EXPECT_EQ(Sw(MakeCommand(0x21, 1, 0, ChangeBlock(5, kAdmin, newAdmin))), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x20, 1, 0, Text(newAdmin))), 0x9000);
}

// 1018 bytes is the largest transfer, and this write ends exactly at the last byte of the
// 8192-byte area.
TEST_F(KeyModelTest, DataAreaWritesAndReadsChunks) {
  Bytes chunk(1018);
  // The product is truncated to a byte, which gives a pattern rather than a constant.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 7);
  EXPECT_EQ(Sw(MakeCommand(0x32, 1, 0xFFFF, Access(8192 - 1018, 1018, chunk))), 0x9000);
  Reply r = model.Execute(MakeCommand(0x31, 1, 0xFFFF, Access(8192 - 1018, 1018)));
  EXPECT_EQ(r.sw, 0x9000);
  EXPECT_EQ(r.data, chunk);
  r = model.Execute(MakeCommand(0x31, 1, 0xFFFF, Access(0, 4)));
  // The start of the area was never written, so it reads back as zeros.
  EXPECT_EQ(r.data, Bytes(4, 0));
}

TEST_F(KeyModelTest, SharedMemoryKeepsWhatIsNotWritten) {
  // After a full 32-byte write, a 3-byte write replaces only the first three bytes.
  EXPECT_EQ(Sw(MakeCommand(0x87, 1, 0, Bytes(32, 0xEE))), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x87, 1, 0, {1, 2, 3})), 0x9000);
  Reply r = model.Execute(MakeCommand(0x87, 0));
  Bytes expected(32, 0xEE);
  expected[0] = 1, expected[1] = 2, expected[2] = 3;
  EXPECT_EQ(r.data, expected);
}

TEST_F(KeyModelTest, LedRandomAndUserId) {
  // This command sets the LED to blink. It then requests 128 random bytes, the largest size, since
  // 129 is refused.
  EXPECT_EQ(Sw(MakeCommand(0x12, 2)), 0x9000);
  EXPECT_EQ(model.state().led, Led::kBlink);
  Reply r = model.Execute(MakeCommand(0x12, 3, 128));
  EXPECT_EQ(r.data.size(), 128u);
  LoginAdmin();
  EXPECT_EQ(Sw(MakeCommand(0x13, 0, 0, Le32(0xA1B2C3D4))), 0x9000);
  EXPECT_EQ(LoadLe32(model.DeviceInfo().userId), 0xA1B2C3D4u);
  EXPECT_EQ(Sw(MakeCommand(0x11)), 0x9000);  // logs the administrator out
  // After the reset the user id command again needs the admin PIN.
  EXPECT_EQ(Sw(MakeCommand(0x13, 0, 0, Le32(1))), 0x6982);
}

TEST_F(KeyModelTest, DeadlineAndClock) {
  const std::uint32_t now = 1'700'000'000;
  // One query returns the fixed clock; before any deadline is set, the deadline query returns
  // 0xFFFFFFFF.
  EXPECT_EQ(model.Execute(MakeCommand(0x88, 2)).data, Le32(now));
  EXPECT_EQ(model.Execute(MakeCommand(0x88, 1)).data, Le32(0xFFFFFFFF));
  // Setting a deadline needs the admin PIN.
  EXPECT_EQ(Sw(MakeCommand(0x88, 0, 0, Le32(2))), 0x6982);
  LoginAdmin();
  // With the P2 of 0 seen here the value is in days, so 2 gives now + 2 × 86400 = now + 172800
  // seconds.
  EXPECT_EQ(Sw(MakeCommand(0x88, 0, 0, Le32(2))), 0x9000);
  EXPECT_EQ(model.Execute(MakeCommand(0x88, 1)).data, Le32(now + 2 * 86400));
  // Past its deadline the key refuses storage but still tells the time.
  EXPECT_EQ(Sw(MakeCommand(0x88, 0, 1, Le32(now - 1))), 0x9000);
  // 0x6985 is the refusal of shared memory once the deadline has passed. Moving the deadline to
  // 0xFFFFFFFF lifts it.
  EXPECT_EQ(Sw(MakeCommand(0x87, 0)), 0x6985);
  EXPECT_EQ(Sw(MakeCommand(0x88, 2)), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x88, 0, 1, Le32(0xFFFFFFFF))), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x87, 0)), 0x9000);
}

TEST_F(KeyModelTest, ResetAndProtocolSwitchRestartTheKey) {
  EXPECT_EQ(Sw(MakeCommand(0x32, 1, 0xFFFF, Access(0, 2, {9, 9}))), 0x9000);
  // The protocol command with this P1 restarts the key, and the data written just before reads
  // back as zeros.
  Reply r = model.Execute(MakeCommand(0x15, 1));
  EXPECT_EQ(r.sw, 0x9000);
  EXPECT_TRUE(r.restartsKey);
  EXPECT_EQ(model.Execute(MakeCommand(0x31, 1, 0xFFFF, Access(0, 2))).data, Bytes(2, 0));
  // The other form sets protocol mode 1 and also restarts the key; the model counts both restarts.
  r = model.Execute(MakeCommand(0x15, 2, 1));
  EXPECT_TRUE(r.restartsKey);
  EXPECT_EQ(model.DeviceInfo().protocolMode, 1);
  EXPECT_EQ(model.state().restarts, 2u);
}

TEST(KeyModelGuard, RestartCanNeedTheAdministratorPin) {
  KeyConfig config;
  config.restartNeedsAdminPin = true;
  KeyModel model(config);
  // With restartNeedsAdminPin set, a restart without the admin login is refused.
  EXPECT_EQ(model.Execute(MakeCommand(0x15, 1)).sw, 0x6982);
  EXPECT_EQ(model.Execute(MakeCommand(0x20, 1, 0, Text(kAdmin))).sw, 0x9000);
  EXPECT_EQ(model.Execute(MakeCommand(0x15, 2, 1)).sw, 0x9000);
  EXPECT_EQ(model.Execute(MakeCommand(0x15, 1)).sw, 0x6982);  // the restart logged it out
}

TEST_F(KeyModelTest, HandlersCanBeAdded) {
  // SetHandler takes over 0x7F, which earlier gave 0x6986 as unknown. The handler here echoes the
  // command data back.
  model.SetHandler(0x7F, [](KeyModel&, const Command& c) { return Reply::Ok(c.data); });
  EXPECT_EQ(model.Execute(MakeCommand(0x7F, 0, 0, {5})).data, Bytes({5}));
}

}  // namespace
}  // namespace keysim::testkit
