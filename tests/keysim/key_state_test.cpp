// The key model's files, executables, seeds, unique key, mother and son keys and factory
// reset, on plaintext commands.
#include <gtest/gtest.h>

#include <cstring>

#include "fake_host.h"
#include "keysim/key_model.h"

namespace keysim::testkit {
namespace {

const std::string kAdmin = KeyConfig{}.adminPin;
const std::string kUser = KeyConfig{}.userPin;

Bytes DataAttr(std::uint32_t size, std::uint16_t readRight, std::uint16_t writeRight) {
  DataFileAttr a{};
  StoreLe32(a.size, size);
  StoreLe16(a.readRight, readRight);
  StoreLe16(a.writeRight, writeRight);
  return RecordBytes(a);
}
Bytes KeyAttr(std::uint32_t size, std::uint32_t right) {
  KeyFileAttr a{};
  StoreLe32(a.size, size);
  StoreLe32(a.useRight, right);
  return RecordBytes(a);
}
Bytes PriKeyAttr(std::uint16_t bits, std::uint32_t count = 0xFFFFFFFF, std::uint8_t right = 0) {
  PriKeyFileAttr a{};
  StoreLe16(a.keyBits, bits);
  StoreLe32(a.count, count);
  a.useRight = right;
  return RecordBytes(a);
}

struct Exe {
  std::uint16_t id;
  std::uint16_t callLimit;
  Bytes image;
};
// Directory and concatenated images as a host lays them out (images padded to 4 bytes).
std::pair<Bytes, Bytes> ExeDownload(const std::vector<Exe>& exes) {
  Bytes images, directory(kExeDirectorySize, 0xFF);
  for (std::size_t i = 0; i < exes.size(); ++i) {
    std::size_t offset = images.size();
    images.insert(images.end(), exes[i].image.begin(), exes[i].image.end());
    images.resize((images.size() + 3) & ~std::size_t{3}, 0);
    std::uint8_t* e = &directory[i * sizeof(ExeDirEntry)];
    StoreLe16(e, exes[i].id);
    StoreLe16(e + 2, exes[i].callLimit);
    StoreLe16(e + 4, static_cast<std::uint16_t>(offset));
    StoreLe16(e + 6, static_cast<std::uint16_t>(images.size() - offset));
  }
  return {images, directory};
}

class KeyStateTest : public ::testing::Test {
 protected:
  static KeyConfig Config() {
    KeyConfig c;
    c.fixedClock = 1'700'000'000;
    c.randomSeed = 11;
    return c;
  }
  std::uint16_t Sw(const Command& c) { return model.Execute(c).sw; }
  std::uint16_t Sw(KeyModel& m, const Command& c) { return m.Execute(c).sw; }
  void Login(KeyModel& m, std::uint16_t which, const std::string& pin) {
    ASSERT_EQ(Sw(m, MakeCommand(0x20, which, 0, Text(pin))), 0x9000);
  }
  void LoginAdmin() { Login(model, 1, kAdmin); }
  std::uint16_t Download(KeyModel& m, const std::vector<Exe>& exes) {
    auto [images, directory] = ExeDownload(exes);
    std::uint16_t status = Sw(m, MakeCommand(0x49, 0));
    for (std::size_t at = 0; status == 0x9000 && at < images.size(); at += 1024) {
      std::size_t n = std::min<std::size_t>(1024, images.size() - at);
      status = Sw(m, MakeCommand(0x49, 1, static_cast<std::uint16_t>(at),
                                 Bytes(images.begin() + at, images.begin() + at + n)));
    }
    return status == 0x9000 ? Sw(m, MakeCommand(0x49, 2, 0, directory)) : status;
  }

  KeyModel model{Config()};
};

TEST_F(KeyStateTest, StatusWordsOfRefusedCommands) {
  struct Case {
    const char* what;
    bool admin;
    Command command;
    std::uint16_t sw;
  } cases[] = {
      {"create without the administrator PIN", false,
       MakeCommand(0x30, 1, 0x1001, DataAttr(8, 0, 0)), 0x6982},
      {"create of type 5", true, MakeCommand(0x30, 5, 0x1001, DataAttr(8, 0, 0)), 0x6B00},
      {"create with a 12-byte data attribute", true, MakeCommand(0x30, 1, 0x1001, Bytes(12)),
       0x6A87},
      {"create with an 8-byte private-key attribute", true, MakeCommand(0x30, 2, 0x1001, Bytes(8)),
       0x6A87},
      {"create file id 0x3F00", true, MakeCommand(0x30, 1, 0x3F00, DataAttr(8, 0, 0)), 0x6A86},
      {"create file id 0", true, MakeCommand(0x30, 1, 0, DataAttr(8, 0, 0)), 0x6A86},
      {"create a data file of 0 bytes", true, MakeCommand(0x30, 1, 0x1001, DataAttr(0, 0, 0)),
       0x6A86},
      {"create a data file of 65537 bytes", true,
       MakeCommand(0x30, 1, 0x1001, DataAttr(65537, 0, 0)), 0x6A86},
      {"create with read right 3", true, MakeCommand(0x30, 1, 0x1001, DataAttr(8, 3, 0)), 0x6A86},
      {"create an RSA file of 512 bits", true, MakeCommand(0x30, 2, 0x1001, PriKeyAttr(512)),
       0x6A86},
      {"create an ECC file of 224 bits", true, MakeCommand(0x30, 3, 0x1001, PriKeyAttr(224)),
       0x6A86},
      {"create a key file of 24 bytes", true, MakeCommand(0x30, 4, 0x1001, KeyAttr(24, 0)), 0x6A86},
      {"delete of type 6", true, MakeCommand(0x33, 6, 0x1001), 0x6B00},
      {"delete a missing file", true, MakeCommand(0x33, 1, 0x1001), 0x6A82},
      {"delete without the administrator PIN", false, MakeCommand(0x33, 1, 0x1001), 0x6982},
      {"write a missing file", true, FileWrite(1, 0x1001, 0, {1}), 0x6A82},
      {"write with type 5", true, FileWrite(5, 0x1001, 0, {1}), 0x6B00},
      {"write the data area with type 2", true, FileWrite(2, 0xFFFF, 0, {1}), 0x6B00},
      {"limit seeds to 0", true, MakeCommand(0x14, 0, 0, Le32(0)), 0x6A86},
      {"limit seeds without the administrator PIN", false, MakeCommand(0x14, 0, 0, Le32(3)),
       0x6982},
      {"seed of 0 bytes", false, MakeCommand(0x48), 0x6A87},
      {"seed of 251 bytes", false, MakeCommand(0x48, 0, 0, Bytes(251, 1)), 0x6A87},
      {"seed with P1P2 1", false, MakeCommand(0x48, 1, 0, {1}), 0x6B00},
      {"unique key without the administrator PIN", false, MakeCommand(0x15, 0, 0, {1}), 0x6982},
      {"unique key from 251 bytes", true, MakeCommand(0x15, 0, 0, Bytes(251, 1)), 0x6A87},
      {"download without the administrator PIN", false, MakeCommand(0x49, 0), 0x6982},
      {"image chunk before a begin", true, MakeCommand(0x49, 1, 0, {1}), 0x6985},
      {"directory before a begin", true, MakeCommand(0x49, 2, 0, Bytes(512, 0xFF)), 0x6985},
      {"directory of 511 bytes", true, MakeCommand(0x49, 2, 0, Bytes(511, 0xFF)), 0x6A87},
      {"download step 3", true, MakeCommand(0x49, 3), 0x6B00},
      {"run a missing executable", false, MakeCommand(0x4A, 0, 0x2001, {1}), 0x6A82},
      {"run 1025 bytes", false, MakeCommand(0x4A, 0, 0x2001, Bytes(1025)), 0x6A87},
      {"mother block of 559 bytes", true, MakeCommand(0x50, 0, 0, Bytes(559)), 0x6A87},
      {"mother without the administrator PIN", false, MakeCommand(0x50, 0, 0, Bytes(560)), 0x6982},
      {"mother block of zeros", true, MakeCommand(0x50, 0, 0, Bytes(560)), 0x6A86},
      {"init data from a key that is no mother", false, MakeCommand(0x52, 0, 0, Bytes(16)), 0x6985},
      {"init request of 15 bytes", false, MakeCommand(0x52, 0, 0, Bytes(15)), 0x6A87},
      {"init without a request", false, MakeCommand(0x51, 1, 0, Bytes(544)), 0x6985},
      {"init data of 543 bytes", false, MakeCommand(0x51, 1, 0, Bytes(543)), 0x6A87},
      {"init step 2", false, MakeCommand(0x51, 2), 0x6B00},
  };
  for (const Case& c : cases) {
    KeyModel fresh(Config());
    if (c.admin) Login(fresh, 1, kAdmin);
    EXPECT_EQ(Sw(fresh, c.command), c.sw) << c.what;
  }
}

TEST_F(KeyStateTest, DataFilesKeepTheirBytesAndRights) {
  LoginAdmin();
  ASSERT_EQ(Sw(MakeCommand(0x30, 1, 0x1001, DataAttr(3000, 1, 2))), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x30, 1, 0x1001, DataAttr(8, 0, 0))), 0x6A89);
  EXPECT_EQ(Sw(MakeCommand(0x30, 4, 0x1001, KeyAttr(16, 0))), 0x6A89);  // ids span all types
  Bytes chunk(1018);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 13 + 1);
  // The last chunk ends exactly at the file's end; one byte more is out of range.
  EXPECT_EQ(Sw(FileWrite(1, 0x1001, 3000 - 1018, chunk)), 0x9000);
  EXPECT_EQ(Sw(FileWrite(1, 0x1001, 3000 - 1017, chunk)), 0x6A86);
  EXPECT_EQ(Sw(FileRead(0x1001, 3000 - 1017, 1018)), 0x6A86);
  EXPECT_EQ(model.Execute(FileRead(0x1001, 3000 - 1018, 1018)).data, chunk);
  EXPECT_EQ(model.Execute(FileRead(0x1001, 0, 4)).data, Bytes(4, 0));
  // The file and the data area are apart.
  EXPECT_EQ(model.Execute(DataAreaRead(3000 - 1018, 4)).data, Bytes(4, 0));

  // Read right 1 (user or administrator), write right 2 (administrator only).
  EXPECT_EQ(Sw(MakeCommand(0x11)), 0x9000);
  EXPECT_EQ(Sw(FileRead(0x1001, 0, 4)), 0x6982);
  Login(model, 0, kUser);
  EXPECT_EQ(Sw(FileRead(0x1001, 0, 4)), 0x9000);
  EXPECT_EQ(Sw(FileWrite(1, 0x1001, 0, {1})), 0x6982);
}

TEST_F(KeyStateTest, KeyFilesNeverLeaveTheKey) {
  LoginAdmin();
  ASSERT_EQ(Sw(MakeCommand(0x30, 4, 0x4001, KeyAttr(16, 0))), 0x9000);
  ASSERT_EQ(Sw(MakeCommand(0x30, 2, 0x2001, PriKeyAttr(1024))), 0x9000);
  EXPECT_EQ(Sw(FileWrite(4, 0x4001, 0, Bytes(16, 7))), 0x9000);
  EXPECT_EQ(Sw(FileWrite(4, 0x4001, 0, Bytes(15, 7))), 0x6A87);
  EXPECT_EQ(Sw(FileWrite(4, 0x4001, 1, Bytes(16, 7))), 0x6A86);
  EXPECT_EQ(Sw(FileWrite(1, 0x4001, 0, Bytes(16, 7))), 0x6981);
  EXPECT_EQ(Sw(FileRead(0x4001, 0, 16)), 0x6981);
  // A private-key record must be of the file's bit length.
  Bytes record(520, 0);
  StoreLe32(record.data(), 2048);
  EXPECT_EQ(Sw(FileWrite(2, 0x2001, 0, record)), 0x6A86);
  StoreLe32(record.data(), 1024);
  EXPECT_EQ(Sw(FileWrite(2, 0x2001, 0, record)), 0x9000);
  EXPECT_EQ(Sw(FileRead(0x2001, 0, 16)), 0x6981);
  EXPECT_EQ(Sw(MakeCommand(0x33, 1, 0x2001)), 0x6981);
  EXPECT_EQ(Sw(MakeCommand(0x33, 2, 0x2001)), 0x9000);
  EXPECT_EQ(Sw(FileWrite(2, 0x2001, 0, record)), 0x6A82);
  // Keys are written by the administrator only, whatever their use right.
  EXPECT_EQ(Sw(MakeCommand(0x11)), 0x9000);
  EXPECT_EQ(Sw(FileWrite(4, 0x4001, 0, Bytes(16, 7))), 0x6982);
}

TEST_F(KeyStateTest, ExecutablesRunTheirDocumentedTransform) {
  LoginAdmin();
  const Bytes a = {0x01, 0x02, 0x03, 0x04, 0xF0};
  const Bytes b = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
  ASSERT_EQ(Download(model, {{0x3001, 0, a}, {0x3002, 2, b}, {0x3003, 0, {}}}), 0x9000);

  Bytes input(10);
  for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<std::uint8_t>(0xA0 + i);
  // Image a is stored padded with zeros to 8 bytes.
  Bytes stored = a;
  stored.resize(8, 0);
  Reply r = model.Execute(MakeCommand(0x4A, 0, 0x3001, input));
  ASSERT_EQ(r.sw, 0x9000);
  ASSERT_EQ(r.data.size(), input.size() + 4);
  EXPECT_EQ(LoadLe32(r.data.data()), 0x04030201u);
  for (std::size_t i = 0; i < input.size(); ++i)
    EXPECT_EQ(r.data[4 + i], input[i] ^ stored[i % stored.size()]) << i;
  // An empty image returns 0 and the input as it came.
  r = model.Execute(MakeCommand(0x4A, 0, 0x3003, input));
  EXPECT_EQ(r.data, [&] {
    Bytes e = Le32(0);
    e.insert(e.end(), input.begin(), input.end());
    return e;
  }());
  // Call limit 2: two runs, then refused.
  EXPECT_EQ(Sw(MakeCommand(0x4A, 0, 0x3002, {})), 0x9000);
  EXPECT_EQ(model.Execute(MakeCommand(0x4A, 0, 0x3002, {})).data, Le32(0x44332211));
  EXPECT_EQ(Sw(MakeCommand(0x4A, 0, 0x3002, {})), 0x6985);

  // A new download replaces the whole set; a bad one leaves it as it was.
  EXPECT_EQ(Download(model, {{0x3004, 0, a}, {0x3004, 0, b}}), 0x6A89);
  EXPECT_EQ(Sw(MakeCommand(0x4A, 0, 0x3001, {})), 0x9000);
  auto [images, directory] = ExeDownload({{0x3005, 0, b}});
  StoreLe16(&directory[6], 12);  // the entry reaches past the images sent
  EXPECT_EQ(Sw(MakeCommand(0x49, 0)), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x49, 1, 0, images)), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x49, 2, 0, directory)), 0x6A86);
  EXPECT_EQ(Sw(MakeCommand(0x49, 2, 0, directory)), 0x6985);  // that download is over
  EXPECT_EQ(Download(model, {{0x3005, 0, b}}), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x4A, 0, 0x3001, {})), 0x6A82);
  EXPECT_EQ(Sw(MakeCommand(0x4A, 0, 0x3005, {})), 0x9000);
  // An executable cannot take the id of a file of another type.
  ASSERT_EQ(Sw(MakeCommand(0x30, 1, 0x1001, DataAttr(8, 0, 0))), 0x9000);
  EXPECT_EQ(Download(model, {{0x1001, 0, a}}), 0x6A89);
  EXPECT_EQ(Sw(MakeCommand(0x4A, 0, 0x1001, {})), 0x6981);
  EXPECT_EQ(Sw(MakeCommand(0x33, 5, 0x3005)), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x4A, 0, 0x3005, {})), 0x6A82);
}

TEST_F(KeyStateTest, ImagesFillTheirWholeSpace) {
  LoginAdmin();
  Bytes big(0xFFFC, 0x5A), rest(4, 0xA5);
  ASSERT_EQ(Download(model, {{0x3001, 0, big}, {0x3002, 0, rest}}), 0x9000);
  EXPECT_EQ(model.Execute(MakeCommand(0x4A, 0, 0x3002, {0})).data,
            Bytes({0xA5, 0xA5, 0xA5, 0xA5, 0xA5}));
  EXPECT_EQ(Sw(MakeCommand(0x49, 0)), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x49, 1, 0xFFFF, {1})), 0x9000);  // the last byte of 65536
  EXPECT_EQ(Sw(MakeCommand(0x49, 1, 0xFFFF, {1, 2})), 0x6A86);
}

TEST_F(KeyStateTest, SeedsAnswerByTheUniqueKeyAndStopAtTheirLimit) {
  const Bytes seed = {1, 2, 3, 4, 5};
  KeyModel other(Config());
  for (KeyModel* m : {&model, &other}) {
    Login(*m, 1, kAdmin);
    Reply r = m->Execute(MakeCommand(0x15, 0, 0, Text("developer seed")));
    ASSERT_EQ(r.sw, 0x9000);
    ASSERT_EQ(r.data.size(), 20u);
    EXPECT_EQ(LoadLe32(r.data.data()), LoadLe32(m->DeviceInfo().productId));
    std::string pin(r.data.begin() + 4, r.data.end());
    EXPECT_EQ(pin.find_first_not_of("0123456789ABCDEF"), std::string::npos) << pin;
    // The old administrator PIN is gone, the new one works.
    EXPECT_EQ(Sw(*m, MakeCommand(0x14, 0, 0, Le32(2))), 0x6982);
    EXPECT_EQ(Sw(*m, MakeCommand(0x20, 1, 0, Text(kAdmin))), 0x6807);
    Login(*m, 1, pin);
  }
  // Keys made unique from one seed answer seeds alike; a fresh key does not.
  Bytes answer = model.Execute(MakeCommand(0x48, 0, 0, seed)).data;
  ASSERT_EQ(answer.size(), 16u);
  EXPECT_EQ(other.Execute(MakeCommand(0x48, 0, 0, seed)).data, answer);
  EXPECT_NE(other.Execute(MakeCommand(0x48, 0, 0, Bytes{1, 2, 3, 4, 6})).data, answer);
  KeyModel fresh(Config());
  EXPECT_NE(fresh.Execute(MakeCommand(0x48, 0, 0, seed)).data, answer);

  ASSERT_EQ(Sw(MakeCommand(0x14, 0, 0, Le32(2))), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x48, 0, 0, seed)), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x48, 0, 0, seed)), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x48, 0, 0, seed)), 0x6985);
  ASSERT_EQ(Sw(MakeCommand(0x14, 0, 0, Le32(0xFFFFFFFF))), 0x9000);  // no limit
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Sw(MakeCommand(0x48, 0, 0, seed)), 0x9000);
}

TEST_F(KeyStateTest, LicencesSetNewRights) {
  LoginAdmin();
  ASSERT_EQ(Sw(MakeCommand(0x30, 4, 0x4001, KeyAttr(16, 0))), 0x9000);
  ASSERT_EQ(Sw(FileWrite(4, 0x4001, 0, Bytes(16, 3))), 0x9000);
  ASSERT_EQ(Sw(MakeCommand(0x30, 2, 0x2001, PriKeyAttr(1024))), 0x9000);
  ASSERT_EQ(Sw(MakeCommand(0x40, 0, 0x2001)), 0x9000);
  ASSERT_EQ(Download(model, {{0x3001, 0, {1, 2, 3, 4}}}), 0x9000);
  FileTable& files = model.state().files;
  KeyLic keyLic{};
  StoreLe32(keyLic.useRight, kRightAdmin);
  PriKeyLic priLic{};
  StoreLe32(priLic.count, 1);
  priLic.useRight = kRightUser;
  ExeLic exeLic{};
  StoreLe16(exeLic.runRight, kRightUser);
  ASSERT_EQ(ApplyLicence(files, FileType::kSymmetricKey, 0x4001, RecordBytes(keyLic)), 0x9000);
  ASSERT_EQ(ApplyLicence(files, FileType::kRsaPrivateKey, 0x2001, RecordBytes(priLic)), 0x9000);
  ASSERT_EQ(ApplyLicence(files, FileType::kExecutable, 0x3001, RecordBytes(exeLic)), 0x9000);

  EXPECT_EQ(Sw(MakeCommand(0x11)), 0x9000);
  Login(model, 0, kUser);
  EXPECT_EQ(Sw(MakeCommand(0x46, 0, 0x4001, Bytes(16))), 0x6982);  // administrator only now
  EXPECT_EQ(Sw(MakeCommand(0x4A, 0, 0x3001, {})), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x41, 0, 0x2001, {1})), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x41, 0, 0x2001, {1})), 0x6985);  // its one use is spent
  EXPECT_EQ(Sw(MakeCommand(0x11)), 0x9000);
  EXPECT_EQ(Sw(MakeCommand(0x4A, 0, 0x3001, {})), 0x6982);

  struct Case {
    const char* what;
    FileType type;
    std::uint16_t id;
    Bytes licence;
    std::uint16_t sw;
  } cases[] = {
      {"key licence of 8 bytes", FileType::kSymmetricKey, 0x4001, Bytes(8), 0x6A87},
      {"executable right 3", FileType::kExecutable, 0x3001, {3, 0}, 0x6A86},
      {"private-key reset flag 2",
       FileType::kRsaPrivateKey,
       0x2001,
       {0, 0, 0, 0, 1, 0, 2, 0},
       0x6A86},
      {"no such file", FileType::kData, 0x1001, Bytes(4), 0x6A82},
      {"another type", FileType::kData, 0x4001, Bytes(4), 0x6981},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ApplyLicence(files, c.type, c.id, c.licence), c.sw) << c.what;
}

MotherKeyBlock MotherBlock(const std::string& seed, const std::string& userPin,
                           std::uint32_t startUserId, std::uint32_t count) {
  MotherKeyBlock b{};
  StoreLe32(b.seedLength, static_cast<std::uint32_t>(seed.size()));
  std::memcpy(b.seed, seed.data(), seed.size());
  std::memcpy(b.userPin, userPin.data(), userPin.size());
  b.userTries = 3;
  b.adminTries = 5;
  StoreLe32(b.updateKey.publicExponent, 65537);
  std::memset(b.updateKey.modulus, 0xC3, sizeof b.updateKey.modulus);
  StoreLe32(b.startUserId, startUserId);
  StoreLe32(b.count, count);
  return b;
}

TEST_F(KeyStateTest, MotherInitialisesSonsUpToItsCount) {
  LoginAdmin();
  ASSERT_EQ(Sw(MakeCommand(0x50, 0, 0, RecordBytes(MotherBlock("family seed", "2468", 100, 2)))),
            0x9000);
  KeyModel son1(Config()), son2(Config()), son3(Config());
  Bytes request1 = son1.Execute(MakeCommand(0x51, 0)).data;
  Bytes request2 = son2.Execute(MakeCommand(0x51, 0)).data;
  ASSERT_EQ(request1.size(), 16u);
  EXPECT_EQ(Bytes(request1.begin(), request1.begin() + 8),
            Bytes(son1.state().hardwareId.begin(), son1.state().hardwareId.end()));
  Reply init1 = model.Execute(MakeCommand(0x52, 0, 0, request1));
  Reply init2 = model.Execute(MakeCommand(0x52, 0, 0, request2));
  ASSERT_EQ(init1.sw, 0x9000);
  ASSERT_EQ(init1.data.size(), 544u);
  EXPECT_EQ(model.Execute(MakeCommand(0x52, 0, 0, son3.Execute(MakeCommand(0x51, 0)).data)).sw,
            0x6985);  // count used up

  // Data made for one son's request does not fit another.
  EXPECT_EQ(Sw(son2, MakeCommand(0x51, 1, 0, init1.data)), 0x6984);
  Bytes tampered = init2.data;
  tampered[100] ^= 1;
  EXPECT_EQ(Sw(son2, MakeCommand(0x51, 1, 0, tampered)), 0x6984);
  ASSERT_EQ(Sw(son1, MakeCommand(0x51, 1, 0, init1.data)), 0x9000);
  ASSERT_EQ(Sw(son2, MakeCommand(0x51, 1, 0, init2.data)), 0x9000);
  EXPECT_EQ(Sw(son1, MakeCommand(0x51, 1, 0, init1.data)), 0x6985);  // the request is spent

  // Sons take the user PIN and tries, consecutive user ids, the update key and the identity
  // of the seed: they answer seeds as a key made unique with it.
  EXPECT_EQ(LoadLe32(son1.DeviceInfo().userId), 100u);
  EXPECT_EQ(LoadLe32(son2.DeviceInfo().userId), 101u);
  EXPECT_EQ(Sw(son1, MakeCommand(0x20, 0, 0, Text(kUser))), 0x6802);
  Login(son1, 0, "2468");
  ASSERT_TRUE(son1.state().updateKey.has_value());
  EXPECT_EQ(LoadLe32(son1.state().updateKey->publicExponent), 65537u);
  Login(son3, 1, kAdmin);
  Reply unique = son3.Execute(MakeCommand(0x15, 0, 0, Text("family seed")));
  ASSERT_EQ(unique.sw, 0x9000);
  EXPECT_EQ(LoadLe32(son1.DeviceInfo().productId), LoadLe32(unique.data.data()));
  Login(son1, 1, std::string(unique.data.begin() + 4, unique.data.end()));
  EXPECT_EQ(son1.state().adminPin.maxTries, 5);
  EXPECT_EQ(son1.Execute(MakeCommand(0x48, 0, 0, {9})).data,
            son3.Execute(MakeCommand(0x48, 0, 0, {9})).data);
}

TEST_F(KeyStateTest, SonsOfAnotherFamilyRefuseTheData) {
  LoginAdmin();
  ASSERT_EQ(Sw(MakeCommand(0x50, 0, 0, RecordBytes(MotherBlock("s", "1", 1, 5)))), 0x9000);
  KeyConfig config = Config();
  config.familyKey[0] ^= 1;
  KeyModel stranger(config);
  Bytes request = stranger.Execute(MakeCommand(0x51, 0)).data;
  Bytes init = model.Execute(MakeCommand(0x52, 0, 0, request)).data;
  EXPECT_EQ(Sw(stranger, MakeCommand(0x51, 1, 0, init)), 0x6984);
}

TEST_F(KeyStateTest, FactoryResetClearsEverything) {
  LoginAdmin();
  ASSERT_EQ(Sw(MakeCommand(0x30, 1, 0x1001, DataAttr(8, 0, 0))), 0x9000);
  ASSERT_EQ(Download(model, {{0x3001, 0, {1}}}), 0x9000);
  ASSERT_EQ(Sw(MakeCommand(0x14, 0, 0, Le32(1))), 0x9000);
  ASSERT_EQ(Sw(MakeCommand(0x50, 0, 0, RecordBytes(MotherBlock("s", "1", 1, 5)))), 0x9000);
  ASSERT_EQ(Sw(MakeCommand(0x49, 0)), 0x9000);
  ASSERT_EQ(Sw(MakeCommand(0x51, 0)), 0x9000);
  Bytes seedAnswer = model.Execute(MakeCommand(0x48, 0, 0, {7})).data;
  ASSERT_EQ(Sw(MakeCommand(0x15, 0, 0, Text("seed"))), 0x9000);
  const std::uint32_t factoryProduct = KeyConfig{}.productId;
  ASSERT_NE(LoadLe32(model.DeviceInfo().productId), factoryProduct);

  ASSERT_EQ(Sw(MakeCommand(0x15, 1)), 0x9000);
  EXPECT_EQ(LoadLe32(model.DeviceInfo().productId), factoryProduct);
  EXPECT_EQ(Sw(FileRead(0x1001, 0, 1)), 0x6A82);
  EXPECT_EQ(Sw(MakeCommand(0x4A, 0, 0x3001, {})), 0x6A82);
  EXPECT_EQ(Sw(MakeCommand(0x52, 0, 0, Bytes(16))), 0x6985);
  EXPECT_EQ(Sw(MakeCommand(0x51, 1, 0, Bytes(544))), 0x6985);
  EXPECT_FALSE(model.state().updateKey.has_value());
  // The seed limit and secret are back to a fresh key's.
  EXPECT_EQ(model.Execute(MakeCommand(0x48, 0, 0, {7})).data, seedAnswer);
  EXPECT_EQ(Sw(MakeCommand(0x48, 0, 0, {7})), 0x9000);
  LoginAdmin();                                         // the factory administrator PIN again
  EXPECT_EQ(Sw(MakeCommand(0x49, 1, 0, {1})), 0x6985);  // the open download ended
}

}  // namespace
}  // namespace keysim::testkit
