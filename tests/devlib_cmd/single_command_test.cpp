// Every builder that sends one command: the exact bytes it hands to the transmit point, what it
// makes of the reply, that a failed exchange leaves its outputs alone, and replies of the wrong
// length.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "devlib/cmd/commands.h"
#include "devlib/link/failure_log.h"
#include "devlib/link/status.h"
#include "fake_key_transport.h"
#include "sample_records.h"
#include "wire_bytes.h"

namespace devlib::testkit {
namespace {

struct Case {
  std::string name;
  // Size of the output area; 0 for builders that return nothing.
  std::size_t outSize;  // bytes of the output area handed to call
  std::function<std::uint32_t(DeviceRecord*, std::uint8_t* out)> call;
  Bytes reply = {};        // scripted reply data
  Bytes wire = {};         // the command as it must reach the transmit point
  // Empty means success must leave the output as it started.
  Bytes expectedOut = {};  // the output area after success (empty: the initial contents)
  Bytes outInit = {};      // initial output contents (empty: outSize bytes of 0xCC)
  // Status for a reply one byte shorter or longer; DEV_OK when the reply length is free.
  std::uint32_t wrongLength = DEV_OK;
  // When set, only the reply one byte shorter is refused, and the extra byte of a longer reply is
  // ignored.
  bool longerAccepted = false;  // only the first bytes of a longer reply are taken
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

template <typename T>
T* As(std::uint8_t* out) {
  // Views the byte output area as the record the builder fills.
  return reinterpret_cast<T*>(out);
}

const Bytes kPid = Text("00ABCDEF");
const Bytes kAdmin = Text("0123456789ABCDEF");

// Puts word in the bitLength field and 64 recognisable point bytes after it.
EccPublicKey SampleEccKey(std::uint32_t word) {
  EccPublicKey key{};
  key.bitLength = word;
  const Bytes point = Counting(64, 0x20);
  std::memcpy(key.point, point.data(), 64);
  return key;
}

std::vector<Case> Cases() {
  const Bytes key104 = Counting(104, 0x30);
  // A 1024-bit private record with exponent 3, used both as the key's reply and as the expected
  // output.
  const Bytes gen1024 = RsaPrivateWire(1024, 3);
  return {
      {"ResetState",
       0,
       [](DeviceRecord* r, std::uint8_t*) { return Cmd_ResetState(r); },
       {},
       Wire(0x11, 0, 0)},
      {"LEDControl",
       0,
       [](DeviceRecord* r, std::uint8_t*) { return Cmd_LEDControl(r, 2); },
       {},
       Wire(0x12, 2, 0)},
      {"GenRandom",
       16,
       [](DeviceRecord* r, std::uint8_t* out) { return Cmd_GenRandom(r, 16, out); },
       Counting(16, 0x41),
       Wire(0x12, 3, 16),
       Counting(16, 0x41),
       {},
       DEV_ERR_LENGTH},
      {"SetUserID",
       0,
       [](DeviceRecord* r, std::uint8_t*) { return Cmd_SetUserID(r, 0x11223344); },
       {},
       Wire(0x13, 0, 0, Le32(0x11223344))},
      {"LimitSeedCount",
       0,
       [](DeviceRecord* r, std::uint8_t*) { return Cmd_LimitSeedCount(r, 0xFFFFFFFF); },
       {},
       Wire(0x14, 0, 0, Le32(0xFFFFFFFF))},
      {"GenUniqueKey",
       26,
       [](DeviceRecord* r, std::uint8_t* out) {
         const Bytes seed = Counting(5, 1);
         // The id comes back as a 32-bit value and is written as 8 uppercase hex digits plus a
         // terminator at out; the 16-character admin PIN follows at out + 9 with its own
         // terminator, 26 bytes in all.
         return Cmd_GenUniqueKey(r, 5, seed.data(), As<char>(out), As<char>(out + 9));
       },
       Cat({Le32(0x00ABCDEF), kAdmin}),
       Wire(0x15, 0, 0, Counting(5, 1)),
       Cat({kPid, {0}, kAdmin, {0}}),
       {},
       DEV_ERR_UNKNOWN},
      {"ChangePIN",
       0,
       [](DeviceRecord* r, std::uint8_t*) {
         // Each PIN goes in a 21-byte field, a length byte and then the text zero-padded to 20,
         // after the 16-bit count 5.
         return Cmd_ChangePIN(r, 1, "1111111111111111", "222", 5);
       },
       {},
       Wire(0x21, 1, 0,
            Cat({Le16(5),
                 {16},
                 Text("1111111111111111"),
                 Repeat(4, 0),
                 {3},
                 Text("222"),
                 Repeat(17, 0)}))},
      {"ResetUserPIN",
       0,
       [](DeviceRecord* r, std::uint8_t*) { return Cmd_ResetUserPIN(r, "ABCDEFGHIJKLMNOP"); },
       {},
       Wire(0x21, 2, 0, Text("ABCDEFGHIJKLMNOP"))},
      {"CreateFile data",
       0,
       [](DeviceRecord* r, std::uint8_t*) {
         const DataFileAttr attr{0x100, 1, 2};
         // The data file attributes go on the wire as one 32-bit and two 16-bit little-endian
         // fields.
         return Cmd_CreateFile(r, 1, 0x1001, &attr);
       },
       {},
       Wire(0x30, 1, 0x1001, Cat({Le32(0x100), Le16(1), Le16(2)}))},
      {"CreateFile key",
       0,
       [](DeviceRecord* r, std::uint8_t*) {
         const KeyFileAttr attr{16, 0xA1B2C3D4};
         // The key file attributes go on the wire as two 32-bit little-endian fields.
         return Cmd_CreateFile(r, 4, 0x2002, &attr);
       },
       {},
       Wire(0x30, 4, 0x2002, Cat({Le32(16), Le32(0xA1B2C3D4)}))},
      {"DeleteFile",
       0,
       [](DeviceRecord* r, std::uint8_t*) { return Cmd_DeleteFile(r, 5, 0x3001); },
       {},
       Wire(0x33, 5, 0x3001)},
      {"WriteFile one chunk",
       0,
       [](DeviceRecord* r, std::uint8_t*) {
         const Bytes data = Counting(20);
         // A 20-byte write at offset 5 fits one chunk: the position triple, then the bytes.
         return Cmd_WriteFile(r, 1, 0x1001, 5, data.data(), 20);
       },
       {},
       Wire(0x32, 1, 0x1001, Cat({Le16(0), Le16(5), Le16(20), Counting(20)}))},
      {"ReadFile one chunk",
       100,
       [](DeviceRecord* r, std::uint8_t* out) { return Cmd_ReadFile(r, 0x1001, 0x20, out, 100); },
       Counting(100, 9),
       Bytes{0x00, 0x31, 0x01, 0x00, 0x01, 0x10, 0x06, 0x00, 0x00, 0x00, 0x20, 0x00, 0x64, 0x00},
       Counting(100, 9),
       {},
       DEV_ERR_LENGTH},
      {"WriteData",
       0,
       [](DeviceRecord* r, std::uint8_t*) {
         const Bytes data = Counting(10);
         // The data area takes P3 0xFFFF, and the offset goes in the triple as for files.
         return Cmd_WriteData(r, 100, data.data(), 10);
       },
       {},
       Wire(0x32, 1, 0xFFFF, Cat({Le16(0), Le16(100), Le16(10), Counting(10)}))},
      {"ReadData",
       192,
       [](DeviceRecord* r, std::uint8_t* out) { return Cmd_ReadData(r, 8000, out, 192); },
       Counting(192, 2),
       Wire(0x31, 1, 0xFFFF, Cat({Le16(0), Le16(8000), Le16(192)})),
       Counting(192, 2),
       {},
       DEV_ERR_LENGTH},
      {"WriteShareMemory",
       0,
       [](DeviceRecord* r, std::uint8_t*) {
         const Bytes data = Counting(32);
         return Cmd_WriteShareMemory(r, data.data(), 32);
       },
       {},
       Wire(0x87, 1, 0, Counting(32))},
      {"ReadShareMemory",
       32,
       [](DeviceRecord* r, std::uint8_t* out) { return Cmd_ReadShareMemory(r, out); },
       Counting(32, 0x40),
       Wire(0x87, 0, 0),
       Counting(32, 0x40),
       {},
       DEV_ERR_LENGTH},
      {"SetDeadline",
       0,
       [](DeviceRecord* r, std::uint8_t*) { return Cmd_SetDeadline(r, 0x12345678); },
       {},
       Bytes{0x00, 0x88, 0x00, 0x00, 0x01, 0x00, 0x04, 0x00, 0x78, 0x56, 0x34, 0x12}},
      {"GetDeadline",
       4,
       [](DeviceRecord* r, std::uint8_t* out) {
         // The 4-byte little-endian reply becomes the 32-bit output.
         return Cmd_GetDeadline(r, As<std::uint32_t>(out));
       },
       Le32(0xCAFEBABE),
       Wire(0x88, 1, 0),
       Le32(0xCAFEBABE),
       {},
       DEV_ERR_LENGTH},
      {"GetUTCTime",
       4,
       [](DeviceRecord* r, std::uint8_t* out) { return Cmd_GetUTCTime(r, As<std::uint32_t>(out)); },
       Le32(0x5F5E1000),
       Wire(0x88, 2, 0),
       Le32(0x5F5E1000),
       {},
       DEV_ERR_LENGTH},
      {"RsaGenPubPriKey",
       264 + 520,
       [](DeviceRecord* r, std::uint8_t* out) {
         // The reply is only the 520-byte private record. The public record written at out is its
         // first 264 bytes (bit length, exponent, 256-byte modulus), followed by the full private
         // record at out + 264.
         return Cmd_RsaGenPubPriKey(r, 0x4001, As<RsaPublicKey>(out), As<RsaPrivateKey>(out + 264));
       },
       gen1024,
       Wire(0x40, 0, 0x4001),
       Cat({RsaPublicWire(1024, 3), gen1024}),
       {},
       DEV_ERR_LENGTH,
       true},
      {"EccGenPubPriKey",
       68 + 36,
       [](DeviceRecord* r, std::uint8_t* out) {
         // The key's 104-byte reply puts the 36 private bytes first and the 68 public bytes after
         // them. The output holds the public key at out and the private key at out + 68, so the
         // halves swap places.
         return Cmd_EccGenPubPriKey(r, 0x5001, As<EccPublicKey>(out), As<EccPrivateKey>(out + 68));
       },
       key104,
       Wire(0x43, 0, 0x5001),
       Cat({Bytes(key104.begin() + 36, key104.end()), Bytes(key104.begin(), key104.begin() + 36)}),
       {},
       DEV_ERR_UNKNOWN},
      {"Sm2GenPubPriKey",
       68 + 36,
       [](DeviceRecord* r, std::uint8_t* out) {
         return Cmd_Sm2GenPubPriKey(r, 0x5001, As<EccPublicKey>(out), As<EccPrivateKey>(out + 68));
       },
       key104,
       Wire(0x83, 0, 0x5001),
       Cat({Bytes(key104.begin() + 36, key104.end()), Bytes(key104.begin(), key104.begin() + 36)}),
       {},
       DEV_ERR_UNKNOWN},
      {"EccSign",
       64,
       [](DeviceRecord* r, std::uint8_t* out) {
         const Bytes hash = Counting(32);
         // A 32-byte hash goes out and a 64-byte signature comes back.
         return Cmd_EccSign(r, 0x5002, hash.data(), 32, out);
       },
       Counting(64, 0x80),
       Wire(0x44, 0, 0x5002, Counting(32)),
       Counting(64, 0x80),
       {},
       DEV_ERR_LENGTH},
      {"Sm2Sign",
       64,
       [](DeviceRecord* r, std::uint8_t* out) {
         const Bytes hash = Counting(32);
         return Cmd_Sm2Sign(r, 0x5002, hash.data(), 32, out);
       },
       Counting(64, 0x80),
       Wire(0x84, 0, 0x5002, Counting(32)),
       Counting(64, 0x80),
       {},
       DEV_ERR_LENGTH},
      {"EccVerify",
       0,
       [](DeviceRecord* r, std::uint8_t*) {
         const EccPublicKey key = SampleEccKey(256);
         const Bytes hash = Counting(20), sig = Counting(64, 0x90);
         // The wire carries the key's 32-bit word, its 64-byte point, the 20-byte hash and the
         // 64-byte signature, in that order.
         return Cmd_EccVerify(r, &key, hash.data(), 20, sig.data());
       },
       {},
       Wire(0x45, 0, 0, Cat({Le32(256), Counting(64, 0x20), Counting(20), Counting(64, 0x90)}))},
      {"Sm2Verify",
       0,
       [](DeviceRecord* r, std::uint8_t*) {
         // kSm2KeyWord reaches the wire as the little-endian word 0x8100.
         const EccPublicKey key = SampleEccKey(kSm2KeyWord);
         const Bytes hash = Counting(32), sig = Counting(64, 0x90);
         return Cmd_Sm2Verify(r, &key, hash.data(), 32, sig.data());
       },
       {},
       Wire(0x85, 0, 0, Cat({Le32(0x8100), Counting(64, 0x20), Counting(32), Counting(64, 0x90)}))},
      {"SM4", 32, [](DeviceRecord* r, std::uint8_t* out) { return Cmd_SM4(r, 0xFFFF, 1, out, 32); },
       Counting(32, 0xA0), Wire(0x46, 1, 0xFFFF, Counting(32)), Counting(32, 0xA0), Counting(32),
       DEV_ERR_LENGTH},
      {"TDES", 16,
       [](DeviceRecord* r, std::uint8_t* out) { return Cmd_TDES(r, 0x6001, 0, out, 16); },
       Counting(16, 0xA0), Wire(0x47, 0, 0x6001, Counting(16)), Counting(16, 0xA0), Counting(16),
       DEV_ERR_LENGTH},
      {"HASH on the key",
       32,
       [](DeviceRecord* r, std::uint8_t* out) {
         const Bytes data = Counting(100);
         // 100 bytes are hashed on the key, and the 32-byte reply is the digest.
         return Cmd_HASH(r, kHashOnKey, data.data(), 100, out);
       },
       Counting(32, 7),
       Wire(0x86, 0, 0, Counting(100)),
       Counting(32, 7),
       {},
       DEV_ERR_LENGTH},
      {"Seed",
       16,
       [](DeviceRecord* r, std::uint8_t* out) {
         const Bytes seed = Counting(10);
         // The trailing 0 is passed through with the 10-byte seed; the 16-byte reply is the
         // result, and longer replies are cut to it.
         return Cmd_Seed(r, seed.data(), 10, out, 0);
       },
       Counting(16, 3),
       Wire(0x48, 0, 0, Counting(10)),
       Counting(16, 3),
       {},
       DEV_ERR_LENGTH,
       true},
      {"RunExeFile", 4 + 10,
       [](DeviceRecord* r, std::uint8_t* out) {
         // The 10 bytes at out + 4 are sent as data and replaced by the last 10 reply bytes; the
         // first 4 reply bytes become the main result at out. Without wrongLength, the reply
         // length is free here.
         return Cmd_RunExeFile(r, 0x7001, out + 4, 10, As<std::uint32_t>(out));
       },
       Cat({Le32(0x01020304), Counting(10, 0x60)}), Wire(0x4A, 0, 0x7001, Counting(10)),
       Cat({Le32(0x01020304), Counting(10, 0x60)}), Cat({Repeat(4, 0xCC), Counting(10)})},
      {"RequestInit",
       16,
       [](DeviceRecord* r, std::uint8_t* out) { return Cmd_RequestInit(r, out); },
       Counting(16, 0x33),
       Wire(0x51, 0, 0),
       Counting(16, 0x33),
       {},
       DEV_ERR_LENGTH},
      {"InitSon",
       0,
       [](DeviceRecord* r, std::uint8_t*) {
         const Bytes data = Counting(544);
         return Cmd_InitSon(r, data.data(), 544);
       },
       {},
       Wire(0x51, 1, 0, Counting(544))},
      {"SetUpdatePriKey",
       0,
       [](DeviceRecord* r, std::uint8_t*) {
         const RsaPrivateKey key = SampleRsaKey(1024, 0x10001);
         // Only the exponent, then the 128 private-exponent bytes, then the 128 modulus bytes go
         // on the wire; the bit length is not sent.
         return Cmd_SetUpdatePriKey(r, &key);
       },
       {},
       Wire(0x60, 0, 0, Cat({Le32(0x10001), Counting(128, 0x80), Counting(128, 0x10)}))},
      {"Update one packet",
       0,
       [](DeviceRecord* r, std::uint8_t*) {
         const Bytes packet = Counting(1024, 5);
         return Cmd_Update(r, packet.data(), 1024);
       },
       {},
       Wire(0x61, 1, 0, Counting(1024, 5))},
  };
}

class SingleCommand : public ::testing::TestWithParam<Case> {
 protected:
  Bytes Out() const {
    const Case& c = GetParam();
    // Deterministic, so calling it again gives the initial contents to compare against.
    return c.outInit.empty() ? Repeat(c.outSize, 0xCC) : c.outInit;
  }
  // A fresh fake key for every test and parameter.
  FakeKeyTransport key_;
};

TEST_P(SingleCommand, SendsExactBytesAndUnpacksTheReply) {
  const Case& c = GetParam();
  Bytes out = Out();
  key_.Reply(c.reply);
  ASSERT_EQ(c.call(key_.Record(), out.data()), DEV_OK);
  ASSERT_EQ(key_.SentCount(), 1u);
  EXPECT_EQ(BlockFault(key_.Sent()[0]), "");
  EXPECT_EQ(WireBytes(key_.Sent()[0]), c.wire);
  // An empty expectedOut means the builder must not write its output at all.
  EXPECT_EQ(out, c.expectedOut.empty() ? Out() : c.expectedOut);
}

TEST_P(SingleCommand, AFailedExchangeIsReturnedUnchangedAndTouchesNoOutput) {
  const Case& c = GetParam();
  // The same key answers three failures in turn; each status, including a PIN status with 2 in its
  // low bits, must come back unchanged.
  for (const std::uint32_t status : {DEV_ERR_FILE_NOT_FOUND, DEV_ERR_COMM, DEV_ERR_PIN | 2}) {
    Bytes out = Out();
    key_.Fail(status);
    EXPECT_EQ(c.call(key_.Record(), out.data()), status);
    EXPECT_EQ(out, Out());
  }
}

// Builders whose reply has a fixed length.
class FixedLengthReply : public SingleCommand {};

TEST_P(FixedLengthReply, AReplyOfTheWrongLengthIsRefusedAndTouchesNoOutput) {
  const Case& c = GetParam();
  // The shorter reply drops the last byte and the longer one appends 0xEE; both are queued on the
  // same key, one per call.
  Bytes shorter(c.reply.begin(), c.reply.end() - 1), longer = c.reply;
  longer.push_back(0xEE);
  Bytes out = Out();
  key_.Reply(shorter);
  EXPECT_EQ(c.call(key_.Record(), out.data()), c.wrongLength);
  EXPECT_EQ(out, Out());
  key_.Reply(longer);
  if (c.longerAccepted) {
    EXPECT_EQ(c.call(key_.Record(), out.data()), DEV_OK);
    // The extra 0xEE is ignored and the output matches a normal success; out was still untouched
    // after the refused shorter reply.
    EXPECT_EQ(out, c.expectedOut);
  } else {
    EXPECT_EQ(c.call(key_.Record(), out.data()), c.wrongLength);
    EXPECT_EQ(out, Out());
  }
}

// The refusal names the reply's length and the status on the library's failure log, as the
// link layer's own failures do.
TEST_P(FixedLengthReply, TheRefusalWritesOneFailureLine) {
  const Case& c = GetParam();
  Bytes shorter(c.reply.begin(), c.reply.end() - 1);
  std::vector<std::string> lines;
  // The sink captures lines by reference and is removed before any ASSERT can return, so it never
  // outlives the local vector.
  Link_SetFailureLogSinkForTesting([&](const std::string& line) { lines.push_back(line); });
  Bytes out = Out();
  key_.Reply(shorter);
  const std::uint32_t status = c.call(key_.Record(), out.data());
  Link_SetFailureLogSinkForTesting(nullptr);
  ASSERT_EQ(status, c.wrongLength);
  ASSERT_EQ(lines.size(), 1u);
  char code[16];
  // The status as 0x followed by eight uppercase hex digits, as the failure line must contain it.
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(c.wrongLength));
  // rfind at position 0 returns 0 only when the line starts with the prefix.
  EXPECT_EQ(lines[0].rfind("devlib: ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("reply of " + std::to_string(shorter.size()) + " bytes"),
            std::string::npos)
      << lines[0];
  EXPECT_NE(lines[0].find(code), std::string::npos) << lines[0];
}

std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    // Test names may hold only letters, digits and underscores, so "CreateFile data" becomes
    // "CreateFile_data".
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
}

std::vector<Case> FixedLengthCases() {
  std::vector<Case> fixed;
  for (const Case& c : Cases()) {
    // Only cases that name a status for a wrong-length reply have a fixed reply length.
    if (c.wrongLength != DEV_OK) fixed.push_back(c);
  }
  return fixed;
}

// The two suites share the prefix but belong to different fixtures, so their test names stay
// distinct.
INSTANTIATE_TEST_SUITE_P(EveryBuilder, SingleCommand, ::testing::ValuesIn(Cases()), CaseName);
INSTANTIATE_TEST_SUITE_P(EveryBuilder, FixedLengthReply, ::testing::ValuesIn(FixedLengthCases()),
                         CaseName);

}  // namespace
}  // namespace devlib::testkit
