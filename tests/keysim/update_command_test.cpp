// The key's side of remote updates on the key model: the update key command, each packet
// function's effect on the key's state, the refusals (nothing changes then) and the mother
// key's header seal. Packets are made in the test with OpenSSL alone (packet_maker).
#include <gtest/gtest.h>

#include <cstring>

#include "keysim/key_model.h"
#include "openssl_verdicts.h"
#include "packet_maker.h"

namespace keysim::testkit {
namespace {

// The hardware id of the fixture's model. Spec addresses packets to it.
const HardwareId kKeyId = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
// A fixed clock makes deadlines and the clock setting exact to compare.
constexpr std::uint32_t kClock = 1'700'000'000;
// This must equal the model's admin PIN. SetUp asserts that verifying it succeeds.
const std::string kAdminPin = "0123456789ABCDEF";

// Copies the record's object bytes as they lie in memory, padding included. The records here stand
// for wire layouts.
template <typename Record>
Bytes BytesOf(const Record& r) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(&r);
  return Bytes(p, p + sizeof r);
}

// Four bytes, little-endian.
Bytes U32(std::uint32_t v) {
  Bytes b;
  AppendLe32(b, v);
  return b;
}

// The 4-byte public exponent comes first, followed by the private exponent.
// UpdateKeyCommandChecksItsInput relies on this when it edits byte 0 and byte 4 + 100.
Bytes UpdateKeyBlockOf(const RsaPrivateKeyRecord& key) {
  UpdateKeyBlock block{};
  std::memcpy(block.publicExponent, key.publicKey.publicExponent, 4);
  std::memcpy(block.privateExponent, key.privateExponent, 128);
  std::memcpy(block.modulus, key.publicKey.modulus, 128);
  return BytesOf(block);
}

KeyConfig ConfigWith(const HardwareId& id) {
  KeyConfig config;
  config.hardwareId = id;
  config.fixedClock = kClock;
  return config;
}

// Every test starts with the admin PIN verified and the suite's update key installed on model.
class UpdateCommands : public ::testing::Test {
 protected:
  // The RSA update key is made once for the whole suite, not once per test.
  static void SetUpTestSuite() { updateKey_ = MakeUpdateKey(); }
  // The order matters: without the admin PIN, command 0x60 is refused with kSecurityStatus, as the
  // first test shows.
  void SetUp() override {
    ASSERT_EQ(VerifyAdmin(model), sw::kOk);
    ASSERT_EQ(Run(model, 0x60, 0, UpdateKeyBlockOf(updateKey_)), sw::kOk);
  }

  // Runs one plaintext command directly on a key model, with no transport or channel. It returns
  // the status word and copies the reply data if asked.
  static std::uint16_t Run(KeyModel& m, std::uint8_t ins, std::uint16_t p1p2, const Bytes& data,
                           std::uint16_t p3 = 0, Bytes* reply = nullptr) {
    Command c;
    c.ins = ins;
    c.p1p2 = p1p2;
    c.p3 = p3;
    c.data = data;
    Reply r = m.Execute(c);
    if (reply) *reply = r.data;
    return r.sw;
  }
  static std::uint16_t VerifyAdmin(KeyModel& m) {
    return Run(m, 0x20, 1, Bytes(kAdminPin.begin(), kAdminPin.end()));
  }
  // Applies a packet; each spec without a stamp of its own gets the next one.
  std::uint16_t Apply(PacketSpec spec, KeyModel* m = nullptr) {
    // Apply takes the spec by value. A spec still holding the default stamp gets the next one from
    // the counter (5001, 5002, ...), so reused specs never look replayed, while a stamp set by the
    // test is kept.
    if (spec.timeStamp == PacketSpec{}.timeStamp) spec.timeStamp = ++stamp;
    // Packets go through INS 0x61 with P1P2 1, on the fixture's model unless another one is given.
    return Run(m ? *m : model, 0x61, 1, MakeTestPacket(updateKey_.publicKey, spec));
  }
  // The hardware id is this key's own. Fields that are not given stay at their defaults.
  static PacketSpec Spec(std::uint16_t function, std::uint16_t kind = 0, std::uint16_t fileId = 0,
                         Bytes operationData = {}, Bytes payload = {}, std::uint16_t offset = 0) {
    PacketSpec s;
    s.hardwareId = kKeyId;
    s.function = function;
    s.kind = kind;
    s.fileId = fileId;
    s.operationData = std::move(operationData);
    s.payload = std::move(payload);
    s.offset = offset;
    return s;
  }
  static Bytes DataFile(std::uint32_t size) {
    DataFileAttr a{};
    StoreLe32(a.size, size);
    return BytesOf(a);
  }
  // Returns nullptr when the model has no file with this id.
  KeyFile* File(std::uint16_t id) {
    auto it = model.state().files.find(id);
    return it == model.state().files.end() ? nullptr : &it->second;
  }

  static RsaPrivateKeyRecord updateKey_;
  KeyModel model{ConfigWith(kKeyId)};
  // Stamps issued by Apply start above 5000. Tests that need an exact stamp set one themselves.
  std::uint32_t stamp = 5000;
};
RsaPrivateKeyRecord UpdateCommands::updateKey_{};

TEST_F(UpdateCommands, UpdateKeyCommandChecksItsInput) {
  KeyModel fresh(ConfigWith(kKeyId));
  const Bytes block = UpdateKeyBlockOf(updateKey_);
  // Before any update key is set, packets are refused with kConditions.
  EXPECT_EQ(Apply(Spec(8, 0, 0, U32(7)), &fresh), sw::kConditions);  // no update key yet
  // Setting the update key needs the admin PIN.
  EXPECT_EQ(Run(fresh, 0x60, 0, block), sw::kSecurityStatus);
  ASSERT_EQ(VerifyAdmin(fresh), sw::kOk);
  // Only P1P2 0 is accepted, and the block must have its exact length (next line).
  EXPECT_EQ(Run(fresh, 0x60, 1, block), sw::kWrongP1P2);
  EXPECT_EQ(Run(fresh, 0x60, 0, Bytes(block.begin(), block.end() - 1)), sw::kLcInconsistent);
  Bytes mismatched = block;
  mismatched[4 + 100] ^= 0x01;  // a private exponent that does not undo the public one
  EXPECT_EQ(Run(fresh, 0x60, 0, mismatched), sw::kOutOfRange);
  Bytes evenExponent = block;
  // An even public exponent is refused, as is a private exponent that does not match the public
  // one.
  evenExponent[0] = 0x02;
  EXPECT_EQ(Run(fresh, 0x60, 0, evenExponent), sw::kOutOfRange);
  // None of the refused blocks was stored.
  EXPECT_FALSE(fresh.state().updateKey.has_value());
  ASSERT_EQ(Run(fresh, 0x60, 0, block), sw::kOk);
  // After the key is set, the same spec gets a fresh stamp from Apply and applies. Function 8 sets
  // the user id.
  EXPECT_EQ(Apply(Spec(8, 0, 0, U32(7)), &fresh), sw::kOk);
  EXPECT_EQ(fresh.state().userId, 7u);
}

// Kind 1 is a data file: function 1 creates it, 2 writes it, 4 sets its rights and 3 deletes it.
TEST_F(UpdateCommands, FilesAreCreatedWrittenLicensedAndDeleted) {
  ASSERT_EQ(Apply(Spec(1, 1, 0x1001, DataFile(64))), sw::kOk);
  ASSERT_NE(File(0x1001), nullptr);
  EXPECT_EQ(File(0x1001)->type, FileType::kData);
  EXPECT_EQ(File(0x1001)->content, Bytes(64, 0));

  Bytes bytes = Random(20);
  // 20 bytes at offset 40 cover bytes 40 to 59. The slice up to end() - 4 is 64 - 4 = 60, so it is
  // exactly the written range.
  ASSERT_EQ(Apply(Spec(2, 1, 0x1001, {}, bytes, 40)), sw::kOk);
  EXPECT_EQ(Bytes(File(0x1001)->content.begin() + 40, File(0x1001)->content.end() - 4), bytes);

  DataLic lic{};
  StoreLe16(lic.readRight, kRightAdmin);
  StoreLe16(lic.writeRight, kRightUser);
  ASSERT_EQ(Apply(Spec(4, 1, 0x1001, BytesOf(lic))), sw::kOk);
  EXPECT_EQ(File(0x1001)->readRight, kRightAdmin);
  EXPECT_EQ(File(0x1001)->writeRight, kRightUser);

  ASSERT_EQ(Apply(Spec(3, 1, 0x1001)), sw::kOk);
  EXPECT_EQ(File(0x1001), nullptr);

  // The data area is file 0xFFFF of kind 1.
  Bytes area = Random(192);
  // 192 bytes at offset 8000 are expected to end the data area, so the test expects an area of
  // 8192 bytes.
  ASSERT_EQ(Apply(Spec(2, 1, 0xFFFF, {}, area, 8000)), sw::kOk);
  EXPECT_EQ(Bytes(model.state().dataArea.end() - 192, model.state().dataArea.end()), area);
}

// Kind 2 is a private-key file. A write packet replaces its key with the new record, and signing
// with INS 0x41 must then use the new key.
TEST_F(UpdateCommands, RsaKeyIsReplacedAndSignsWithTheNewKey) {
  PriKeyFileAttr attr{};
  StoreLe16(attr.keyBits, 1024);
  StoreLe32(attr.count, kUnlimitedUses);
  ASSERT_EQ(Apply(Spec(1, 2, 0x2001, BytesOf(attr))), sw::kOk);
  RsaPrivateKeyRecord fresh{};
  ASSERT_EQ(GenerateRsaKeyPair(1024, fresh), CryptoStatus::kOk);
  ASSERT_EQ(Apply(Spec(2, 2, 0x2001, {}, BytesOf(fresh))), sw::kOk);

  Bytes message = Random(20), signature;
  // The file id goes in P3. The signature is checked by recovering the message with the new public
  // key.
  ASSERT_EQ(Run(model, 0x41, 0, message, 0x2001, &signature), sw::kOk);
  CryptoResult recovered =
      RsaPublicRecover(fresh.publicKey, RsaPadding::kPkcs1, signature.data(), signature.size());
  ASSERT_TRUE(recovered.ok());
  EXPECT_EQ(recovered.data, message);
}

TEST_F(UpdateCommands, ExecutablesAreInstalledFromTheirPackets) {
  // Three images of 5, 900 and 9 bytes: two data packets (896 and 18 bytes).
  const Bytes images[] = {Random(5), Random(900), Random(9)};
  Bytes all;
  // Directory slots without an entry stay 0xFF.
  std::uint8_t directory[kExeDirectorySize];
  std::memset(directory, 0xFF, sizeof directory);
  // Offsets are running totals: 0, 5 and 905. The images add up to 914 bytes, or 896 + 18.
  for (std::size_t i = 0; i < 3; ++i) {
    ExeDirEntry e{};
    StoreLe16(e.fileId, static_cast<std::uint16_t>(0x3001 + i));
    StoreLe16(e.callLimit, 0);
    StoreLe16(e.offset, static_cast<std::uint16_t>(all.size()));
    StoreLe16(e.size, static_cast<std::uint16_t>(images[i].size()));
    std::memcpy(directory + i * sizeof e, &e, sizeof e);
    all.insert(all.end(), images[i].begin(), images[i].end());
  }
  // The update runs in order: the opening packet (sequence 0, empty), the chunks (sequence 1) at
  // offsets 0 and 896, then the directory (sequence 2), which installs the images.
  PacketSpec first = Spec(6);
  PacketSpec chunk1 = Spec(6, 0, 0, {}, Bytes(all.begin(), all.begin() + 896), 0);
  PacketSpec chunk2 = Spec(6, 0, 0, {}, Bytes(all.begin() + 896, all.end()), 896);
  PacketSpec last = Spec(6, 0, 0, {}, Bytes(directory, directory + sizeof directory), 896);
  chunk1.sequence = chunk2.sequence = 1;
  last.sequence = 2;
  // The order matters. The out-of-order cases below show how each step depends on the one before.
  for (const PacketSpec& s : {first, chunk1, chunk2, last}) ASSERT_EQ(Apply(s), sw::kOk);
  for (std::size_t i = 0; i < 3; ++i) {
    KeyFile* exe = File(static_cast<std::uint16_t>(0x3001 + i));
    ASSERT_NE(exe, nullptr) << i;
    EXPECT_EQ(exe->type, FileType::kExecutable);
    EXPECT_EQ(exe->content, images[i]) << i;
  }
  // A run answers by the image (first 4 bytes as the return value).
  Bytes reply;
  // INS 0x4A runs the executable named in P3. With four zero bytes as input, the comparison
  // depends on the image alone.
  ASSERT_EQ(Run(model, 0x4A, 0, Bytes(4, 0), 0x3002, &reply), sw::kOk);
  EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 4),
            Bytes(images[1].begin(), images[1].begin() + 4));

  // Out of order: a chunk or a directory without a first packet, a gap between chunks.
  EXPECT_EQ(Apply(chunk1), sw::kConditions);
  // Apply gives each reuse of a spec a fresh stamp, so these refusals come from the order, not
  // from replay.
  EXPECT_EQ(Apply(last), sw::kConditions);
  // A new opening packet starts the update again. The chunk at offset 896 then leaves a gap, since
  // offset 0 was expected.
  ASSERT_EQ(Apply(first), sw::kOk);
  EXPECT_EQ(Apply(chunk2), sw::kOutOfRange);
  EXPECT_EQ(Apply(last), sw::kConditions);  // the gap ended the update
  EXPECT_NE(File(0x3001), nullptr);         // what was installed stays
}

TEST_F(UpdateCommands, DeadlineClockAndUserId) {
  struct Case {
    const char* name;
    PacketSpec spec;
    std::uint16_t status;
    std::uint32_t deadline;
  };
  // Each value is followed by the packet's time, kClock - 86400. Thirty days from it gives kClock
  // - 86400 + 30 * 86400 = kClock + 29 * 86400.
  Bytes days = U32(30), absolute = U32(0x70000000), none = U32(kNoDeadline);
  for (Bytes* b : {&days, &absolute, &none}) AppendLe32(*b, kClock - 86400);
  const Case cases[] = {
      {"30 days from the packet's time", Spec(5, 0, 0, days), sw::kOk, kClock + 29 * 86400},
      {"absolute", Spec(5, 0, 0, absolute), sw::kOk, 0x70000000},
      {"none", Spec(5, 0, 0, none), sw::kOk, kNoDeadline},
      {"zero refused", Spec(5, 0, 0, U32(0)), sw::kOutOfRange, kNoDeadline},
  };
  // The cases share one model and run in order. That is why the refused zero leaves the deadline
  // from the case before it, kNoDeadline.
  for (const Case& c : cases) {
    EXPECT_EQ(Apply(c.spec), c.status) << c.name;
    EXPECT_EQ(model.state().deadline, c.deadline) << c.name;
  }
  // Function 7 sets the key's clock, which Now then returns.
  ASSERT_EQ(Apply(Spec(7, 0, 0, U32(kClock + 3600))), sw::kOk);
  EXPECT_EQ(model.Now(), kClock + 3600);
  // Function 8 sets the user id, which DeviceInfo reports little-endian.
  ASSERT_EQ(Apply(Spec(8, 0, 0, U32(0xC0FFEE))), sw::kOk);
  EXPECT_EQ(LoadLe32(model.DeviceInfo().userId), 0xC0FFEEu);
}

TEST_F(UpdateCommands, RefusedPacketsChangeNothingAndLeaveTheirStamp) {
  // These specs carry their own stamps, so Apply does not renumber them.
  auto userId = [](std::uint32_t v, std::uint32_t stampValue) {
    PacketSpec s = Spec(8, 0, 0, U32(v));
    s.timeStamp = stampValue;
    return s;
  };
  // Every refused packet below carries stamp 6000, so the check after them shows whether any of
  // them used it up.
  PacketSpec otherKey = userId(1, 6000);
  otherKey.hardwareId[7] ^= 0x01;
  // Eight bytes of 1 add up to 8, so a sum of 9 is refused with kDataUnusable.
  PacketSpec badSum = Spec(2, 1, 0xFFFF, {}, Bytes(8, 1));
  badSum.timeStamp = 6000;
  badSum.byteSum = 9;
  // A real packet one byte short is refused on its length before it is opened.
  Bytes wrongLength = MakeTestPacket(updateKey_.publicKey, userId(3, 6000));
  wrongLength.pop_back();

  EXPECT_EQ(Apply(otherKey), sw::kDataNotFound);
  EXPECT_EQ(Apply(badSum), sw::kDataUnusable);
  EXPECT_EQ(Run(model, 0x61, 1, wrongLength), sw::kLcInconsistent);
  EXPECT_EQ(Run(model, 0x61, 2, Bytes(1024, 0)), sw::kWrongP1P2);
  EXPECT_EQ(Apply(Spec(3, 1, 0x1234)), sw::kFileNotFound);  // authentic, but no such file
  // None of the refusals changed the user id or the data area.
  EXPECT_EQ(model.state().userId, 0u);
  EXPECT_EQ(model.state().dataArea[0], 0);

  // None of them used up a stamp: 6000 still applies, then neither it nor an older one.
  ASSERT_EQ(Apply(userId(2, 6000)), sw::kOk);
  // Once 6000 is applied, a packet with the same stamp or an older one is refused with
  // kSecurityStatus.
  EXPECT_EQ(Apply(userId(3, 6000)), sw::kSecurityStatus);
  EXPECT_EQ(Apply(userId(4, 5999)), sw::kSecurityStatus);
  EXPECT_EQ(model.state().userId, 2u);

  // A factory reset and the same update key set again do not let a packet play twice.
  model.FactoryReset();
  ASSERT_EQ(VerifyAdmin(model), sw::kOk);
  ASSERT_EQ(Run(model, 0x60, 0, UpdateKeyBlockOf(updateKey_)), sw::kOk);
  EXPECT_EQ(Apply(userId(2, 6000)), sw::kSecurityStatus);
  EXPECT_EQ(Apply(userId(5, 6001)), sw::kOk);
}

// A packet with an all-0xFF hardware id applies on both models, which share the update key. One
// stamp, 7000, works on each, since each key keeps its own last stamp.
TEST_F(UpdateCommands, PacketForAnyKeyAppliesOnEveryKey) {
  KeyModel other(ConfigWith({9, 9, 9, 9, 9, 9, 9, 9}));
  ASSERT_EQ(VerifyAdmin(other), sw::kOk);
  ASSERT_EQ(Run(other, 0x60, 0, UpdateKeyBlockOf(updateKey_)), sw::kOk);
  PacketSpec any = Spec(8, 0, 0, U32(42));
  any.hardwareId.fill(0xFF);
  any.timeStamp = 7000;
  EXPECT_EQ(Apply(any), sw::kOk);
  EXPECT_EQ(Apply(any, &other), sw::kOk);
  EXPECT_EQ(model.state().userId, 42u);
  EXPECT_EQ(other.state().userId, 42u);
  PacketSpec mine = any;
  mine.hardwareId = kKeyId;
  mine.timeStamp = 7001;
  // A packet naming kKeyId is refused on a key with another id, with kDataNotFound.
  EXPECT_EQ(Apply(mine, &other), sw::kDataNotFound);
}

// A mother key seals a plain packet header (INS 0x61, P1P2 0) with the update key's public part,
// and a son holding that update key then opens the packet.
TEST_F(UpdateCommands, MotherSealsHeadersHerSonsOpen) {
  KeyModel mother(ConfigWith({7, 7, 7, 7, 7, 7, 7, 7}));
  PacketSpec spec = Spec(8, 0, 0, U32(99));
  spec.timeStamp = 8000;
  std::uint8_t unusedKey[16] = {};
  const Bytes header = PlainHeader(spec, unusedKey);

  // Sealing is refused with kConditions until the key has been made a mother.
  EXPECT_EQ(Run(mother, 0x61, 0, header), sw::kConditions);  // not a mother yet
  // The mother block carries the fixture's update key, which is why model, the son here, can open
  // what she seals.
  MotherKeyBlock block{};
  StoreLe32(block.seedLength, 4);
  std::memcpy(block.userPin, "1234", 4);
  block.userTries = block.adminTries = 3;
  std::memcpy(&block.updateKey, UpdateKeyBlockOf(updateKey_).data(), sizeof block.updateKey);
  StoreLe32(block.count, 10);
  ASSERT_EQ(VerifyAdmin(mother), sw::kOk);
  // INS 0x50 makes the key a mother, and it needs the admin PIN.
  ASSERT_EQ(Run(mother, 0x50, 0, BytesOf(block)), sw::kOk);

  EXPECT_EQ(Run(mother, 0x61, 0, Bytes(header.begin(), header.end() - 1)), sw::kLcInconsistent);
  Bytes sealed;
  ASSERT_EQ(Run(mother, 0x61, 0, header, 0, &sealed), sw::kOk);
  // The sealed header matches a raw public-key operation done by OpenSSL on the same header.
  EXPECT_EQ(sealed, OpensslRawPublic(updateKey_.publicKey, header.data()));
  Bytes packet = sealed;
  // The sealed header is padded with zeros to a full packet. With no payload, no byte sum is
  // needed.
  packet.resize(kUpdatePacketSize, 0);
  ASSERT_EQ(Run(model, 0x61, 1, packet), sw::kOk);
  EXPECT_EQ(model.state().userId, 99u);

  // Once the security state is cleared, sealing needs the admin PIN again.
  mother.ClearSecurityState();
  EXPECT_EQ(Run(mother, 0x61, 0, header), sw::kSecurityStatus);
}

}  // namespace
}  // namespace keysim::testkit
