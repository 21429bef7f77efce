// The rules individual builders apply to their arguments and replies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "devlib/cmd/commands.h"
#include "devlib/link/status.h"
#include "fake_key_transport.h"
#include "sample_records.h"
#include "wire_bytes.h"

namespace devlib::testkit {
namespace {

// Values up to 0xFFFF give P3 0 and anything from 0x10000 up gives P3 1. The value is always sent
// as four little-endian bytes after instruction 0x88 with P1 0.
TEST(SetDeadline, PThreeSaysWhetherTheValueNeedsMoreThanSixteenBits) {
  struct Row {
    std::uint32_t value;
    std::uint16_t p3;
  };
  for (const Row r : {Row{1, 0}, Row{0x1234, 0}, Row{0xFFFF, 0}, Row{0x10000, 1},
                      Row{0x12345678, 1}, Row{0xFFFFFFFF, 1}}) {
    FakeKeyTransport key;
    ASSERT_EQ(Cmd_SetDeadline(key.Record(), r.value), DEV_OK);
    EXPECT_EQ(WireBytes(key.Sent()[0]), Wire(0x88, 0, r.p3, Le32(r.value))) << r.value;
  }
}

// Tries are always written, overwriting the 0xCCCCCCCC fill. Only a status of the form 0xF000FFxx
// puts its low byte there (0x03 gives 3, 0xFF gives 255); success and other failures write 0.
TEST(VerifyPIN, RemainingTriesComeOnlyFromAWrongPinStatus) {
  struct Row {
    std::uint32_t status;
    std::uint32_t tries;
  };
  for (const Row r : {Row{DEV_OK, 0}, Row{0xF000FF03, 3}, Row{0xF000FF00, 0}, Row{0xF000FFFF, 255},
                      Row{DEV_ERR_AUTH_BLOCKED, 0}, Row{DEV_ERR_UNKNOWN, 0}}) {
    FakeKeyTransport key;
    if (r.status != DEV_OK) key.Fail(r.status);
    std::uint32_t tries = 0xCCCCCCCC;
    EXPECT_EQ(Cmd_VerifyPIN(key.Record(), kAdminPin, "0123456789abcdef", &tries), r.status);
    EXPECT_EQ(tries, r.tries) << std::hex << r.status;
    // The PIN goes out as its text after instruction 0x20 with P1 1, whatever status the reply
    // then carries.
    EXPECT_EQ(WireBytes(key.Sent()[0]), Wire(0x20, 1, 0, Text("0123456789abcdef")));
  }
}

// The reply is a little-endian 32-bit id followed by 16 PIN characters. The id becomes eight
// upper-case hex digits plus a NUL in pid[9], and the 'x' fill shows that all nine bytes are
// written.
TEST(GenUniqueKey, TheProductIdIsEightUpperCaseHexDigits) {
  struct Row {
    std::uint32_t productId;
    const char* text;
  };
  for (const Row r : {Row{0x00ABCDEF, "00ABCDEF"}, Row{0, "00000000"}, Row{0xFFFFFFFF, "FFFFFFFF"},
                      Row{0x1a2b3c4d, "1A2B3C4D"}}) {
    FakeKeyTransport key;
    key.Reply(Cat({Le32(r.productId), Text("PPPPPPPPPPPPPPPP")}));
    char pid[9], pin[17];
    std::memset(pid, 'x', sizeof pid);
    const Bytes seed = Counting(250);
    ASSERT_EQ(Cmd_GenUniqueKey(key.Record(), 250, seed.data(), pid, pin), DEV_OK);
    EXPECT_EQ(std::string(pid, 9), std::string(r.text) + '\0');
    EXPECT_EQ(std::string(pin, 17), std::string("PPPPPPPPPPPPPPPP") + '\0');
  }
}

// Values 2 and 0xFFFFFFFF are refused before anything is sent; flag 0 sends instruction 0x15 with
// P1 2 and no data.
TEST(SwitchProtocol, OnlyFlagsZeroAndOneAreSent) {
  FakeKeyTransport key;
  EXPECT_EQ(Cmd_SwitchProtocol(key.Record(), 2), DEV_ERR_INVALID_PARAM);
  EXPECT_EQ(Cmd_SwitchProtocol(key.Record(), 0xFFFFFFFF), DEV_ERR_INVALID_PARAM);
  EXPECT_EQ(key.SentCount(), 0u);
  EXPECT_EQ(Cmd_SwitchProtocol(key.Record(), 0), DEV_OK);
  EXPECT_EQ(WireBytes(key.Sent()[0]), Wire(0x15, 2, 0));
}

// For file types 2 and 3 the third flag byte on the wire is 1 only when bPriv is exactly 1: bPriv
// 2 or 0xFF sends 0. The wire carries wType and wSize as 16-bit values and uiCount as a 32-bit
// value, all little-endian, then bPriv, bIsDecOnRAM, the reset byte and a 0.
TEST(CreateFile, APrivateKeyFileKeepsItsResetFlagOnlyWhenPrivIsOne) {
  struct Row {
    std::uint32_t type;
    std::uint8_t bPriv;
    std::uint8_t sentReset;
  };
  for (const Row r : {Row{2, 0, 0}, Row{2, 1, 1}, Row{2, 2, 0}, Row{3, 1, 1}, Row{3, 0xFF, 0}}) {
    FakeKeyTransport key;
    PriKeyFileAttr attr{};
    attr.wType = 0x0102;
    attr.wSize = 520;
    attr.uiCount = 0x01020304;
    attr.bPriv = r.bPriv;
    attr.bIsDecOnRAM = 1;
    attr.bIsReset = 1;
    const PriKeyFileAttr before = attr;
    ASSERT_EQ(Cmd_CreateFile(key.Record(), r.type, 0x2001, &attr), DEV_OK);
    EXPECT_EQ(WireBytes(key.Sent()[0]),
              Wire(0x30, static_cast<std::uint16_t>(r.type), 0x2001,
                   Cat({Le16(0x0102), Le16(520), Le32(0x01020304), {r.bPriv, 1, r.sentReset, 0}})))
        << "bPriv " << int(r.bPriv);
    EXPECT_EQ(BytesOf(attr), BytesOf(before));  // the caller's record is not changed
  }
}

TEST(CreateFile, FileTypesOutsideOneToFourAreRefused) {
  FakeKeyTransport key;
  const KeyFileAttr attr{16, 0};
  // 0x10001 is refused although its low 16 bits are 1, so the whole 32-bit type is checked and not
  // only the part that goes into P1.
  for (const std::uint32_t type : {0u, 5u, 0x10001u}) {
    EXPECT_EQ(Cmd_CreateFile(key.Record(), type, 0x1001, &attr), DEV_ERR_INVALID_PARAM) << type;
  }
  EXPECT_EQ(key.SentCount(), 0u);
}

TEST(RsaGenPubPriKey, APairOfKnownLengthFillsBothRecords) {
  for (const std::uint32_t bits : {1024u, 2048u}) {
    FakeKeyTransport key;
    // The 8 bytes after the private key's wire form are dropped, and the public record is filled
    // from the public part of the reply.
    key.Reply(Cat({RsaPrivateWire(bits, 0x10001), Repeat(8, 0xEE)}));  // extra bytes ignored
    RsaPublicKey pub;
    RsaPrivateKey pri;
    std::memset(&pub, 0xCC, sizeof pub);
    ASSERT_EQ(Cmd_RsaGenPubPriKey(key.Record(), 0x4001, &pub, &pri), DEV_OK);
    EXPECT_EQ(BytesOf(pub), RsaPublicWire(bits, 0x10001));
    EXPECT_EQ(BytesOf(pri), RsaPrivateWire(bits, 0x10001));
  }
}

TEST(RsaGenPubPriKey, AnUnknownBitLengthLeavesThePublicRecordZeroAndThePrivateTheReply) {
  FakeKeyTransport key;
  Bytes reply = RsaPrivateWire(1024, 3);
  const Bytes bits4096 = Le32(4096);
  // Overwriting the first four reply bytes with 4096 gives a bit length the builder does not know.
  std::copy(bits4096.begin(), bits4096.end(), reply.begin());
  key.Reply(reply);
  RsaPublicKey pub;
  RsaPrivateKey pri;
  std::memset(&pub, 0xCC, sizeof pub);
  EXPECT_EQ(Cmd_RsaGenPubPriKey(key.Record(), 0x4001, &pub, &pri), DEV_ERR_LENGTH);
  // All 264 bytes of the public record end up zero, not the 0xCC fill, while the private record
  // holds the reply unchanged.
  EXPECT_EQ(BytesOf(pub), Repeat(264, 0));
  EXPECT_EQ(BytesOf(pri), reply);
}

// Capped replies: the output's capacity comes in through the length and is never passed.
struct CappedCall {
  const char* name;
  std::uint32_t (*call)(DeviceRecord*, std::uint8_t* out, std::uint32_t* outLength);
  Bytes wire;
};

const std::vector<CappedCall> kCappedCalls = {
    {"RsaPri",
     [](DeviceRecord* r, std::uint8_t* out, std::uint32_t* n) {
       const Bytes input = Counting(128);
       return Cmd_RsaPri(r, 0x4001, 1, input.data(), 128, out, n);
     },
     Wire(0x41, 1, 0x4001, Counting(128))},
    {"RsaPub",
     [](DeviceRecord* r, std::uint8_t* out, std::uint32_t* n) {
       const RsaPrivateKey key = SampleRsaKey(1024, 0x10001);
       const Bytes input = Counting(117);
       return Cmd_RsaPub(r, 0, &key.publicKey, input.data(), 117, out, n);
     },
     Wire(0x42, 0, 0, Cat({RsaPublicWire(1024, 0x10001), Counting(117)}))},
    {"GetInitDataFromMother",
     [](DeviceRecord* r, std::uint8_t* out, std::uint32_t* n) {
       const Bytes request = Counting(16, 0x51);
       return Cmd_GetInitDataFromMother(r, request.data(), out, n);
     },
     Wire(0x52, 0, 0, Counting(16, 0x51))},
};

// A capacity equal to or above the reply passes and the length is set to the reply size (200 gives
// 128). With capacity 127 and a 128-byte reply the call fails with DEV_ERR_BUFFER. A zero capacity
// with an empty reply passes. 0x7FFFFFFF takes a 1040-byte reply.
TEST(CappedReply, ALongerReplyThanTheCapacityIsRefusedAndTouchesNothing) {
  struct Row {
    std::uint32_t capacity;
    std::size_t reply;
    std::uint32_t status;
  };
  // 0x80000000 is negative as a signed capacity: every reply is longer.
  for (const Row r :
       {Row{128, 128, DEV_OK}, Row{200, 128, DEV_OK}, Row{127, 128, DEV_ERR_BUFFER},
        Row{0, 0, DEV_OK}, Row{0x80000000u, 1, DEV_ERR_BUFFER}, Row{0x7FFFFFFFu, 1040, DEV_OK}}) {
    for (const CappedCall& c : kCappedCalls) {
      SCOPED_TRACE(::testing::Message()
                   << c.name << " capacity " << r.capacity << " reply " << r.reply);
      FakeKeyTransport key;
      key.Reply(Counting(r.reply, 0x61));
      // The 0xCC fill shows both that nothing past the reply is written and that a refused reply
      // writes nothing at all.
      Bytes out(1040, 0xCC);
      std::uint32_t length = r.capacity;
      EXPECT_EQ(c.call(key.Record(), out.data(), &length), r.status);
      // The block is sent even in rows that fail, because the capacity is checked against the
      // reply only after the exchange.
      EXPECT_EQ(WireBytes(key.Sent()[0]), c.wire);
      if (r.status == DEV_OK) {
        EXPECT_EQ(length, r.reply);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + r.reply), Counting(r.reply, 0x61));
        EXPECT_EQ(Bytes(out.begin() + r.reply, out.end()), Repeat(1040 - r.reply, 0xCC));
      } else {
        EXPECT_EQ(length, r.capacity);
        EXPECT_EQ(out, Repeat(1040, 0xCC));
      }
    }
  }
}

// With 10 input bytes only a 14-byte reply (a 4-byte return value plus 10 bytes) is accepted; 13,
// 15 and 0 bytes are refused. Each refusal zeroes the buffer and the return value.
TEST(RunExeFile, OnlyAReplyOfInputPlusFourIsAccepted) {
  for (const std::size_t replied : {13u, 15u, 0u}) {
    FakeKeyTransport key;
    key.Reply(Counting(replied, 0x70));
    Bytes buffer = Counting(10, 1);
    std::uint32_t mainResult = 0xCCCCCCCC;
    EXPECT_EQ(Cmd_RunExeFile(key.Record(), 0x7001, buffer.data(), 10, &mainResult), DEV_ERR_LENGTH);
    EXPECT_EQ(buffer, Repeat(10, 0));
    EXPECT_EQ(mainResult, 0u);
  }
  // Without a place for main's return value.
  FakeKeyTransport key;
  key.Reply(Cat({Le32(7), Counting(10, 0x70)}));
  Bytes buffer = Counting(10, 1);
  EXPECT_EQ(Cmd_RunExeFile(key.Record(), 0x7001, buffer.data(), 10, nullptr), DEV_OK);
  // The buffer receives the 10 bytes that follow the 4-byte return value; with a null pointer that
  // value is simply not stored.
  EXPECT_EQ(buffer, Counting(10, 0x70));
  key.Reply({});
  EXPECT_EQ(Cmd_RunExeFile(key.Record(), 0x7001, buffer.data(), 10, nullptr), DEV_ERR_LENGTH);
  EXPECT_EQ(buffer, Repeat(10, 0));
}

TEST(HASH, HostHashesNeverTalkToTheKey) {
  FakeKeyTransport key;
  const Bytes abc = Text("abc");
  Bytes md5(16), sha1(20);
  ASSERT_EQ(Cmd_HASH(key.Record(), kHashMd5, abc.data(), 3, md5.data()), DEV_OK);
  ASSERT_EQ(Cmd_HASH(key.Record(), kHashSha1, abc.data(), 3, sha1.data()), DEV_OK);
  EXPECT_EQ(md5, (Bytes{0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0, 0xd6, 0x96, 0x3f, 0x7d,
                        0x28, 0xe1, 0x7f, 0x72}));
  EXPECT_EQ(sha1, (Bytes{0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                         0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d}));
  Bytes digest(32, 0xCC);
  // Hash type 3 is refused and the 0xCC fill of the digest stays as it was.
  EXPECT_EQ(Cmd_HASH(key.Record(), 3, abc.data(), 3, digest.data()), DEV_ERR_INVALID_PARAM);
  EXPECT_EQ(digest, Repeat(32, 0xCC));
  EXPECT_EQ(key.SentCount(), 0u);
}

TEST(Seed, AShortReplyIsRefusedRatherThanHandingOutStaleBytes) {
  FakeKeyTransport key;
  key.Reply(Counting(15));
  Bytes out(16, 0xCC);
  const Bytes seed = Counting(8);
  // A 15-byte reply to a request that expects 16 bytes fails with DEV_ERR_LENGTH and leaves out
  // unchanged.
  EXPECT_EQ(Cmd_Seed(key.Record(), seed.data(), 8, out.data(), 0), DEV_ERR_LENGTH);
  EXPECT_EQ(out, Repeat(16, 0xCC));
}

// No block ever carries more than 1024 data bytes, whatever a builder is given.
TEST(CommandData, NoBuilderSendsMoreThanOneKibibyte) {
  const Bytes data(2048, 0x5A);
  const std::string longPin(1025, '1');
  const RsaPrivateKey rsa = SampleRsaKey(1024);
  Bytes out(2048);
  std::uint32_t length = 2048, word = 0;
  FakeKeyTransport key;
  // All the calls run while the vector is built, in order, against one fake key. Each is one unit
  // over its limit: for RsaPub the 264-byte public key plus 761 input bytes makes 1025 bytes.
  const std::vector<std::pair<const char*, std::uint32_t>> calls = {
      {"HASH", Cmd_HASH(key.Record(), kHashOnKey, data.data(), 1025, out.data())},
      {"RunExeFile", Cmd_RunExeFile(key.Record(), 1, out.data(), 1025, &word)},
      {"WriteShareMemory", Cmd_WriteShareMemory(key.Record(), data.data(), 1025)},
      {"RsaPub",
       Cmd_RsaPub(key.Record(), 0, &rsa.publicKey, data.data(), 761, out.data(), &length)},
      {"RsaPri", Cmd_RsaPri(key.Record(), 1, 1, data.data(), 1025, out.data(), &length)},
      {"SM4", Cmd_SM4(key.Record(), 1, 0, out.data(), 1040)},
      {"EccSign", Cmd_EccSign(key.Record(), 1, data.data(), 1025, out.data())},
      {"EccVerify", Cmd_EccVerify(key.Record(), reinterpret_cast<const EccPublicKey*>(data.data()),
                                  data.data(), 1024 - 131, data.data())},
      {"Seed", Cmd_Seed(key.Record(), data.data(), 1025, out.data(), 0)},
      {"GenUniqueKey",
       Cmd_GenUniqueKey(key.Record(), 1025, data.data(), reinterpret_cast<char*>(out.data()),
                        reinterpret_cast<char*>(out.data() + 9))},
      {"InitSon", Cmd_InitSon(key.Record(), data.data(), 1025)},
      {"VerifyPIN", Cmd_VerifyPIN(key.Record(), 0, longPin.c_str(), &word)},
      {"ResetUserPIN", Cmd_ResetUserPIN(key.Record(), longPin.c_str())},
      {"ChangePIN", Cmd_ChangePIN(key.Record(), 0, "1234", "12345678901234567890", 3)},
  };
  for (const auto& [name, status] : calls) EXPECT_EQ(status, DEV_ERR_INVALID_PARAM) << name;
  EXPECT_EQ(key.SentCount(), 0u);
  // Exactly 1024 bytes go.
  EXPECT_EQ(Cmd_HASH(key.Record(), kHashOnKey, data.data(), 1024, out.data()), DEV_ERR_LENGTH);
  ASSERT_EQ(key.SentCount(), 1u);
  EXPECT_EQ(key.Sent()[0].block.lc, 1024);
  // 8 header bytes plus 1024 data bytes is 1032, already a multiple of 8, so no padding is added.
  EXPECT_EQ(key.Sent()[0].wireLength, 1032);
}

// ---- Mother key ----

MotherKeyParams SampleMotherKey() {
  MotherKeyParams p{};
  p.uiSeedLen = 5;
  const Bytes seed = Counting(5, 0x41);
  std::memcpy(p.seed, seed.data(), 5);
  // The 0xEE bytes past the seed length test that the block zero-fills the rest of the seed area.
  std::memset(p.seed + 5, 0xEE, sizeof p.seed - 5);  // beyond the seed: never sent
  std::strcpy(p.userPin, "12345678");
  p.bUserTryCount = 6;
  p.bAdminTryCount = 9;
  p.key = SampleRsaKey(1024, 0x10001);
  p.uiStartUserID = 0x11223344;
  p.uiCount = 100;
  return p;
}

TEST(GenMotherKey, TheBlockCarriesTheFieldsInTheirPlaces) {
  FakeKeyTransport key;
  const MotherKeyParams params = SampleMotherKey();
  ASSERT_EQ(Cmd_GenMotherKey(key.Record(), &params), DEV_OK);
  ASSERT_EQ(key.SentCount(), 1u);
  // 8 header bytes plus 560 data bytes: 4 for the seed length, a 256-byte seed area, an 18-byte
  // PIN area, 2 try counts, a 4-byte exponent, two 128-byte areas, the start id, the count and 12
  // zero bytes.
  EXPECT_EQ(key.Sent()[0].wireLength, 568);
  EXPECT_EQ(WireBytes(key.Sent()[0]), Wire(0x50, 0, 0,
                                           Cat({Le32(5),
                                                Counting(5, 0x41),
                                                Repeat(251, 0),
                                                Text("12345678"),
                                                Repeat(10, 0),
                                                {6, 9},
                                                Le32(0x10001),
                                                Counting(128, 0x80),
                                                Counting(128, 0x10),
                                                Le32(0x11223344),
                                                Le32(100),
                                                Repeat(12, 0)})));
}

TEST(GenMotherKey, EachFieldCheckRefusesBeforeSending) {
  struct Spoil {
    const char* name;
    void (*apply)(MotherKeyParams&);
  };
  // Each spoil breaks one field of an otherwise valid set. 0x80000005 is refused because it is
  // negative when read as a signed length.
  const std::vector<Spoil> spoils = {
      {"count 0", [](MotherKeyParams& p) { p.uiCount = 0; }},
      {"administrator tries 0", [](MotherKeyParams& p) { p.bAdminTryCount = 0; }},
      {"user tries 0", [](MotherKeyParams& p) { p.bUserTryCount = 0; }},
      {"empty PIN", [](MotherKeyParams& p) { p.userPin[0] = '\0'; }},
      {"17-character PIN", [](MotherKeyParams& p) { std::strcpy(p.userPin, "12345678901234567"); }},
      {"PIN without NUL",
       [](MotherKeyParams& p) { std::memset(p.userPin, '7', sizeof p.userPin); }},
      {"seed length 0", [](MotherKeyParams& p) { p.uiSeedLen = 0; }},
      {"seed length 251", [](MotherKeyParams& p) { p.uiSeedLen = 251; }},
      {"negative seed length", [](MotherKeyParams& p) { p.uiSeedLen = 0x80000005u; }},
      {"2048-bit key", [](MotherKeyParams& p) { p.key = SampleRsaKey(2048); }},
  };
  for (const Spoil& s : spoils) {
    FakeKeyTransport key;
    MotherKeyParams params = SampleMotherKey();
    s.apply(params);
    EXPECT_EQ(Cmd_GenMotherKey(key.Record(), &params), DEV_ERR_INVALID_PARAM) << s.name;
    EXPECT_EQ(key.SentCount(), 0u) << s.name;
  }
  // The limits themselves pass.
  FakeKeyTransport key;
  MotherKeyParams params = SampleMotherKey();
  params.uiSeedLen = 250;
  std::strcpy(params.userPin, "1234567890123456");
  EXPECT_EQ(Cmd_GenMotherKey(key.Record(), &params), DEV_OK);
  params.uiSeedLen = 1;
  std::strcpy(params.userPin, "1");
  EXPECT_EQ(Cmd_GenMotherKey(key.Record(), &params), DEV_OK);
}

}  // namespace
}  // namespace devlib::testkit
