// ZelCtl's crypto and provisioning methods through the whole chain: a session per area, each
// checked by relations (sign then verify, encrypt then decrypt, OpenSSL's verdict) and by what
// reached the key.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstring>
#include <string>

#include "chain_fixture.h"
#include "keysim/key_crypto.h"
#include "openssl_verdicts.h"

namespace zelchain {
namespace {

using keysim::Bytes;

constexpr const char* kInvalidParamText = "-268435453";
constexpr std::uint32_t kInvalidParam = 0xF0000003;

std::string B64(const Bytes& bytes) {
  std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes.data(),
                                int(bytes.size()));
  text.resize(std::size_t(n));
  return text;
}

Bytes Unb64(const std::string& text) {
  Bytes out(text.size() / 4 * 3 + 3);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                int(text.size()));
  if (n < 0) return {};
  std::size_t length = std::size_t(n);
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) --length;
  out.resize(length);
  return out;
}

Bytes Pattern(std::size_t n, std::uint8_t start) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(start + i * 7);
  return b;
}

template <typename Record>
Record AsRecord(const Bytes& bytes) {
  Record record{};
  EXPECT_EQ(bytes.size(), sizeof record);
  std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof record));
  return record;
}

std::size_t CommandsSent(keysim::SimulatedKey& key) {
  std::size_t n = 0;
  for (const auto& record : key.History())
    if (record.command) ++n;
  return n;
}

// The data of the last command that reached the key; empty when none did.
Bytes LastCommandData(keysim::SimulatedKey& key) {
  Bytes data;
  for (const auto& record : key.History())
    if (record.command) data = record.command->data;
  return data;
}

class CryptoSession : public AdminChainTest {
 protected:
  // A private-key file (type 2 or 3) of the given bit length.
  void CreatePrivateKeyFile(unsigned type, unsigned fileId, unsigned bits) {
    const std::string attr =
        chain().Text("Zel_Set_PRIKEY_FILE_ATTR", {type, bits, 0xFFFFFFFFu, 0, 0, 0});
    ASSERT_EQ(chain().Value("Zel_CreateFile", {handle_, type, fileId, attr}), 0u);
  }

  // A key file holding the given 16-byte key.
  void CreateKeyFile(unsigned fileId, const Bytes& key) {
    const std::string attr = chain().Text("Zel_Set_KEY_FILE_ATTR", {16, 0});
    ASSERT_EQ(chain().Value("Zel_CreateFile", {handle_, 4, fileId, attr}), 0u);
    ASSERT_EQ(chain().Value("Zel_WriteFile", {handle_, 4, fileId, 0, B64(key)}), 0u);
  }
};

TEST_F(CryptoSession, RsaPrivateAndPublicOperationsUndoEachOther) {
  CreatePrivateKeyFile(2, 0x2001, 1024);
  ASSERT_EQ(chain().Value("Zel_RsaGenPubPriKey", {handle_, 0x2001}), 0u);
  const std::string pub = chain().Text("Zel_ReadRsaPub");
  const auto pubRecord = AsRecord<keysim::RsaPublicKeyRecord>(Unb64(pub));

  // Flag 0: a PKCS#1 v1.5 signature over 20 bytes, which OpenSSL recovers.
  const Bytes digest = Pattern(20, 3);
  const std::string signature = chain().Text("Zel_RsaPri", {handle_, 0x2001, 1024, 0, B64(digest)});
  ASSERT_EQ(Unb64(signature).size(), 128u) << signature;
  EXPECT_EQ(keysim::testkit::OpensslRecoverPkcs1(pubRecord, Unb64(signature)), digest);

  // The raw public operation through the key gives the padded block back.
  const std::string block =
      chain().Text("Zel_RsaPub", {handle_, 1024, 1, pub, unsigned(pub.size()), signature});
  const Bytes padded = Unb64(block);
  ASSERT_EQ(padded.size(), 128u) << block;
  EXPECT_EQ(padded[0], 0x00);
  EXPECT_EQ(padded[1], 0x01);
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), padded.end() - 20));

  // A key text counted short: its first characters are decoded and the rest of the record
  // stays zero, which is the key that reaches the device; a count that does not decode
  // leaves no key, which the library refuses without asking the device.
  const Bytes record = Unb64(pub);
  key().ClearHistory();
  EXPECT_NE(chain().Text("Zel_RsaPub", {handle_, 1024, 1, pub, 100u, signature}), block);
  const Bytes sent = LastCommandData(key());
  ASSERT_GE(sent.size(), 264u);
  Bytes expected(record.begin(), record.begin() + 75);  // the modulus loses its last 53 bytes
  expected.resize(264, 0);
  EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 264), expected);
  key().ClearHistory();
  EXPECT_EQ(chain().Text("Zel_RsaPub", {handle_, 1024, 1, pub, 0u, signature}), kInvalidParamText);
  EXPECT_EQ(CommandsSent(key()), 0u);

  // Flag 0 public (block type 2) then the raw private operation: the message ends the block.
  const Bytes message = Pattern(16, 40);
  const std::string cipher =
      chain().Text("Zel_RsaPub", {handle_, 1024, 0, pub, 9999u, B64(message)});
  const Bytes opened = Unb64(chain().Text("Zel_RsaPri", {handle_, 0x2001, 1024, 1, cipher}));
  ASSERT_EQ(opened.size(), 128u);
  EXPECT_EQ(opened[1], 0x02);
  EXPECT_TRUE(std::equal(message.begin(), message.end(), opened.end() - 16));
}

TEST_F(CryptoSession, RsaLengthRuleRefusalsSendNothing) {
  key().ClearHistory();
  // A raw operation needs k input bytes.
  EXPECT_EQ(chain().Text("Zel_RsaPri", {handle_, 0x2001, 1024, 1, B64(Pattern(100, 1))}),
            kInvalidParamText);
  // Decoded inputs shorter than what the method passes on are refused the same way.
  EXPECT_EQ(
      chain().Value("Zel_EccVerify", {handle_, "", 0, B64(Pattern(32, 1)), B64(Pattern(63, 1))}),
      kInvalidParam);
  EXPECT_EQ(chain().Value("Zel_GenMotherKey", {handle_, 10, B64(Pattern(5, 1)), "1234", 3, 3,
                                               B64(Bytes(520, 1)), 1, 1}),
            kInvalidParam);
  EXPECT_EQ(chain().Text("Zel_GetInitDataFromMother", {handle_, B64(Pattern(15, 1))}),
            kInvalidParamText);
  EXPECT_EQ(chain().Value("Zel_SetUpdatePriKey", {handle_, B64(Bytes(519, 1))}), kInvalidParam);
  EXPECT_EQ(chain().Text("Zel_MakeUpdatePacket",
                         {handle_, "", 8, 0, 0, 0, "BQ==", B64(Bytes(263, 1)), 1024}),
            kInvalidParamText);
  EXPECT_EQ(chain().Text("Zel_MakeUpdatePacket",
                         {handle_, "", 5, 0, 0, 0, B64(Bytes(3, 1)), B64(Bytes(264, 1)), 1024}),
            kInvalidParamText);
  EXPECT_EQ(CommandsSent(key()), 0u);
}

TEST_F(CryptoSession, EccAndSm2SignaturesVerifyAndShareOneCache) {
  CreatePrivateKeyFile(3, 0x3001, 256);
  CreatePrivateKeyFile(3, 0x3002, 256);
  const Bytes digest = Pattern(32, 9);

  ASSERT_EQ(chain().Value("Zel_EccGenPubPriKey", {handle_, 0x3001}), 0u);
  const std::string eccPub = chain().Text("Zel_ReadEccPub");
  const std::string eccSig = chain().Text("Zel_EccSign", {handle_, 0x3001, B64(digest)});
  EXPECT_EQ(eccSig.size(), 88u) << eccSig;
  EXPECT_TRUE(keysim::testkit::OpensslEccVerify(AsRecord<keysim::EccPublicKeyRecord>(Unb64(eccPub)),
                                                digest, Unb64(eccSig)));
  EXPECT_EQ(chain().Value("Zel_EccVerify",
                          {handle_, eccPub, unsigned(eccPub.size()), B64(digest), eccSig}),
            0u);
  // Counted short, the point loses its last bytes (zeros reach the key) and no longer verifies;
  // counted as nothing, there is no key and nothing is sent.
  key().ClearHistory();
  EXPECT_NE(chain().Value("Zel_EccVerify", {handle_, eccPub, 88u, B64(digest), eccSig}), 0u);
  const Bytes sentKey = LastCommandData(key());
  ASSERT_GE(sentKey.size(), 68u);
  Bytes shortKey = Unb64(eccPub.substr(0, 88));
  ASSERT_EQ(shortKey.size(), 66u);
  shortKey.resize(68, 0);
  EXPECT_EQ(Bytes(sentKey.begin(), sentKey.begin() + 68), shortKey);
  key().ClearHistory();
  EXPECT_EQ(chain().Value("Zel_EccVerify", {handle_, eccPub, 0u, B64(digest), eccSig}),
            kInvalidParam);
  EXPECT_EQ(CommandsSent(key()), 0u);

  ASSERT_EQ(chain().Value("Zel_Sm2GenPubPriKey", {handle_, 0x3002}), 0u);
  const std::string sm2Pub = chain().Text("Zel_ReadSm2Pub");
  EXPECT_EQ(chain().Text("Zel_ReadEccPub"), sm2Pub);
  EXPECT_NE(sm2Pub, eccPub);
  const std::string sm2Sig = chain().Text("Zel_Sm2Sign", {handle_, 0x3002, B64(digest)});
  EXPECT_TRUE(keysim::testkit::OpensslEccVerify(AsRecord<keysim::EccPublicKeyRecord>(Unb64(sm2Pub)),
                                                digest, Unb64(sm2Sig)));
  EXPECT_EQ(chain().Value("Zel_Sm2Verify",
                          {handle_, sm2Pub, unsigned(sm2Pub.size()), B64(digest), sm2Sig}),
            0u);

  // A signature of another digest, or under the other algorithm, does not verify.
  Bytes otherDigest = digest;
  otherDigest[0] ^= 1;
  EXPECT_NE(chain().Value("Zel_Sm2Verify",
                          {handle_, sm2Pub, unsigned(sm2Pub.size()), B64(otherDigest), sm2Sig}),
            0u);
  EXPECT_NE(chain().Value("Zel_EccVerify",
                          {handle_, sm2Pub, unsigned(sm2Pub.size()), B64(digest), sm2Sig}),
            0u);
}

TEST_F(CryptoSession, CiphersMatchOpensslAndHashesAreExact) {
  const Bytes cipherKey = Pattern(16, 77);
  CreateKeyFile(0x4001, cipherKey);
  const Bytes plain = Pattern(32, 5);
  const struct {
    const char* method;
    const char* openssl;
  } ciphers[] = {{"Zel_TDES", "DES-EDE-ECB"}, {"Zel_SM4", "SM4-ECB"}};
  for (const auto& c : ciphers) {
    SCOPED_TRACE(c.method);
    const std::string encrypted = chain().Text(c.method, {handle_, 0x4001, 0, B64(plain)});
    EXPECT_EQ(encrypted.size(), 44u);
    EXPECT_EQ(Unb64(encrypted), keysim::testkit::OpensslEcb(c.openssl, cipherKey, true, plain));
    EXPECT_EQ(Unb64(chain().Text(c.method, {handle_, 0x4001, 1, encrypted})), plain);
    // Not a whole number of blocks: the key's refusal as a status text.
    EXPECT_EQ(chain().Text(c.method, {handle_, 0x4001, 0, B64(Pattern(20, 1))}), kInvalidParamText);
  }

  const std::string abc = B64(Bytes{'a', 'b', 'c'});
  key().ClearHistory();
  EXPECT_EQ(chain().Text("Zel_HASH", {handle_, 0, abc}), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(chain().Text("Zel_HASH", {handle_, 1, abc}),
            "A9993E364706816ABA3E25717850C26C9CD0D89D");
  EXPECT_EQ(CommandsSent(key()), 0u) << "MD5 and SHA-1 are the host's";
  EXPECT_EQ(chain().Text("Zel_HASH", {handle_, 2, abc}),
            "66C7F0F462EEEDD9D1F2D46BDC10E4E24167C4875CF2F7A2297DA02B8F4BA8E0");
  EXPECT_EQ(chain().Text("Zel_HASH", {handle_, 3, abc}), kInvalidParamText);
}

TEST_F(CryptoSession, SeedAnswersAreCountedAndMotherInitialisesSon) {
  const std::string seed = B64(Pattern(24, 11));
  const std::string first = chain().Text("Zel_Seed", {handle_, 999, seed});
  EXPECT_EQ(first.size(), 32u) << first;
  EXPECT_EQ(chain().Text("Zel_Seed", {handle_, 0, seed}), first) << "a seed answer is stable";
  ASSERT_EQ(chain().Value("Zel_LimitSeedCount", {handle_, 1}), 0u);
  EXPECT_EQ(chain().Text("Zel_Seed", {handle_, 0, seed}), first);
  EXPECT_EQ(chain().Text("Zel_Seed", {handle_, 0, seed}).front(), '-') << "count used up";

  // The key becomes a mother, then serves its own son request; the PIN is cut to 16
  // characters and the son takes it.
  CreatePrivateKeyFile(2, 0x2002, 1024);
  ASSERT_EQ(chain().Value("Zel_RsaGenPubPriKey", {handle_, 0x2002}), 0u);
  const std::string updateKey = chain().Text("Zel_ReadRsaPri");
  ASSERT_EQ(chain().Value("Zel_GenMotherKey", {handle_, 8, B64(Pattern(8, 2)),
                                               "ABCDEFGHIJKLMNOPQRST", 5, 6, updateKey, 100, 3}),
            0u);
  // The mother seals packet headers itself; the key applies them under the same update key.
  ASSERT_EQ(chain().Value("Zel_SetUpdatePriKey", {handle_, updateKey}), 0u);
  const std::string sealed =
      chain().Text("Zel_MakeUpdatePacketFromMother", {handle_, "", 8, 0, 0, 0, "Bw==", 1024});
  ASSERT_EQ(Unb64(sealed).size(), 1024u) << sealed;
  ASSERT_EQ(chain().Value("Zel_Update", {handle_, sealed}), 0u);
  std::uint32_t userId = 0;
  key().WithModel([&](keysim::KeyModel& model) { userId = model.state().userId; });
  EXPECT_EQ(userId, 7u);

  const std::string request = chain().Text("Zel_RequestInit", {handle_});
  EXPECT_EQ(request.size(), 24u);
  // A longer request text: only its first 16 bytes are sent to the mother.
  Bytes longer = Unb64(request);
  ASSERT_EQ(longer.size(), 16u);
  const Bytes head = longer;
  longer.insert(longer.end(), {0xA1, 0xA2, 0xA3, 0xA4, 0xA5});
  key().ClearHistory();
  EXPECT_EQ(chain().Text("Zel_GetInitDataFromMother", {handle_, B64(longer)}).size(), 728u);
  EXPECT_EQ(LastCommandData(key()), head);
  const std::string initData = chain().Text("Zel_GetInitDataFromMother", {handle_, request});
  EXPECT_EQ(initData.size(), 728u) << initData;
  ASSERT_EQ(chain().Value("Zel_InitSon", {handle_, initData}), 0u);
  EXPECT_EQ(chain().Value("Zel_VerifyPIN", {handle_, 0, "ABCDEFGHIJKLMNOP"}), 0u);
  EXPECT_EQ(chain().Value("Zel_InitSon", {handle_, B64(Bytes(543, 0))}), kInvalidParam);
}

TEST_F(CryptoSession, UpdatePacketsOfFunctionsFiveSixAndEightApply) {
  CreatePrivateKeyFile(2, 0x2003, 1024);
  ASSERT_EQ(chain().Value("Zel_RsaGenPubPriKey", {handle_, 0x2003}), 0u);
  const std::string updatePub = chain().Text("Zel_ReadRsaPub");
  ASSERT_EQ(chain().Value("Zel_SetUpdatePriKey", {handle_, chain().Text("Zel_ReadRsaPri")}), 0u);

  // Function 8 with data "BQ==" (5): the user id becomes 5, whatever kind, id and offset say.
  // An output length of 4 GiB costs no more memory than the packets can fill.
  std::size_t debugBefore = chain().DebugOutput().size();
  const std::string value = chain().Text(
      "Zel_MakeUpdatePacket", {handle_, "", 8, 2, 0x1234, 77, "BQ==", updatePub, 4294967295LL});
  ASSERT_EQ(Unb64(value).size(), 1024u) << value;
  EXPECT_NE(chain().DebugOutput().substr(debugBefore).find("1024"), std::string::npos);
  ASSERT_EQ(chain().Value("Zel_Update", {handle_, value}), 0u);
  std::uint32_t userId = 0;
  key().WithModel([&](keysim::KeyModel& model) { userId = model.state().userId; });
  EXPECT_EQ(userId, 5u);
  EXPECT_NE(chain().Value("Zel_Update", {handle_, value}), 0u) << "a replayed packet";

  // Function 5: only the second call's packet comes back, with the caller's value and time.
  const std::uint32_t deadline = 0x7FFFFFF0;
  Bytes data = {0, 0, 0, 0};
  std::memcpy(data.data(), &deadline, 4);
  const std::string dated =
      chain().Text("Zel_MakeUpdatePacket", {handle_, "", 5, 0, 0, 0, B64(data), updatePub, 1024});
  ASSERT_EQ(Unb64(dated).size(), 1024u) << dated;
  ASSERT_EQ(chain().Value("Zel_Update", {handle_, dated}), 0u);
  EXPECT_EQ(chain().Value("Zel_GetDeadline", {handle_}), deadline);

  // No room for a packet: the buffer status, and the length left as given on the debug output.
  debugBefore = chain().DebugOutput().size();
  EXPECT_EQ(
      chain().Text("Zel_MakeUpdatePacket", {handle_, "", 8, 0, 0, 0, "BQ==", updatePub, 1023}),
      "-268435451");
  EXPECT_NE(chain().DebugOutput().substr(debugBefore).find("1023"), std::string::npos);
  // Function 6 takes the executable list with its images resolved from the store; once the
  // list's images are released, its references are refused.
  const std::string image = B64(Pattern(8, 1));
  const std::string list =
      chain().Text("Zel_Set_EXE_FILE_INFO", {"", 8, 0x5001, 0, image, unsigned(image.size())});
  const std::string executables =
      chain().Text("Zel_MakeUpdatePacket", {handle_, "", 6, 0, 0, 0, list, updatePub, 8192});
  ASSERT_EQ(Unb64(executables).size(), 3 * 1024u) << executables;
  ASSERT_EQ(chain().Value("Zel_Update", {handle_, executables}), 0u);
  bool installed = false;
  key().WithModel(
      [&](keysim::KeyModel& model) { installed = model.state().files.count(0x5001) == 1; });
  EXPECT_TRUE(installed);
  ASSERT_EQ(chain().Value("Zel_Clear_EXE_FILE_INFO", {list}), 0u);
  EXPECT_EQ(chain().Text("Zel_MakeUpdatePacket", {handle_, "", 6, 0, 0, 0, list, updatePub, 8192}),
            kInvalidParamText);

  // Packets that are not whole are refused by the key's library before sending.
  EXPECT_EQ(chain().Value("Zel_Update", {handle_, B64(Bytes(1000, 1))}), kInvalidParam);
}

}  // namespace
}  // namespace zelchain
