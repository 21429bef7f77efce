// Non-ASCII texts through the whole chain under a UTF-8 and a GBK locale (the chain's ANSI
// code page): what a mother key's user PIN cut to 16 bytes becomes, and what a hardware-id
// text with characters that are no hexadecimal digits names. Pages send UTF-8; under GBK the
// relay's plug-in reads those bytes as GBK and ZelCtl writes them back as GBK, so the key gets
// the page's UTF-8 bytes, cut between GBK characters.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <optional>
#include <string>

#include "chain_fixture.h"
#include "chain_texts.h"
#include "keysim/key_crypto.h"
#include "keysim/update_packet.h"
#include "temp_root.h"

// The C library keeps the locale path it reads from LOCPATH for each new locale object and
// never frees it; that is no leak of this program's.
extern "C" const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }

namespace zelchain {
namespace {

// Six CJK characters: 18 bytes in UTF-8.
const std::string kLongPin =
    "\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86\xE7\xA0\x81\xE5\xAF\x86\xE7\xA0\x81";

struct LocaleCase {
  const char* locale;
  std::string pinField;  // the 18-byte PIN field that reaches the mother key
};

// Sets the chain's locale before it starts and restores the environment after it ends.
class TextLocale : public AdminChainTest, public ::testing::WithParamInterface<LocaleCase> {
 protected:
  void SetUp() override {
    all_.emplace("LC_ALL", GetParam().locale);
    path_.emplace("LOCPATH", ZEL_TEST_LOCPATH);
    if (std::string(GetParam().locale) == "zh_CN.GBK" &&
        !std::ifstream(std::string(ZEL_TEST_LOCPATH) + "/zh_CN.GBK/LC_CTYPE"))
      GTEST_SKIP() << "no GBK locale was generated";
    AdminChainTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(chain().GenerateRsaPair(handle_, 0x2001));
  }
  void TearDown() override {
    AdminChainTest::TearDown();
    all_.reset();
    path_.reset();
  }

 private:
  std::optional<testsupport::ScopedEnv> all_;
  std::optional<testsupport::ScopedEnv> path_;
};

TEST_P(TextLocale, AMotherKeysUserPinIsCutBetweenCharacters) {
  const std::string updateKey = chain().Text("Zel_ReadRsaPri");
  key().ClearHistory();
  ASSERT_EQ(chain().Value("Zel_GenMotherKey",
                          {handle_, 8, Base64(Pattern(8, 2)), kLongPin, 5, 6, updateKey, 100, 3}),
            kOk);
  std::string field;
  for (const auto& record : key().History())
    if (record.command && record.command->data.size() == 560)  // the mother's parameter block
      field.assign(record.command->data.begin() + 260, record.command->data.begin() + 278);
  EXPECT_EQ(field, GetParam().pinField);

  // The son takes the PIN as the mother holds it; under UTF-8 the page types its first five
  // characters to enter it.
  const std::string request = chain().Text("Zel_RequestInit", {handle_});
  ASSERT_EQ(chain().Value("Zel_InitSon",
                          {handle_, chain().Text("Zel_GetInitDataFromMother", {handle_, request})}),
            kOk);
  std::string sonPin;
  key().WithModel([&](keysim::KeyModel& model) { sonPin = model.state().userPin.value; });
  EXPECT_EQ(sonPin, std::string(GetParam().pinField.c_str()));
  if (std::string(GetParam().locale) == "C.utf8") {
    EXPECT_EQ(chain().Value("Zel_VerifyPIN", {handle_, 0, kLongPin.substr(0, 15)}), kOk);
  }
}

// Characters of a hardware-id text that are no hexadecimal digits count as 0, whatever their
// bytes in the code page.
TEST_P(TextLocale, AHardwareIdTextWithOtherCharactersNamesItsDigits) {
  const std::string updatePub = chain().Text("Zel_ReadRsaPub");
  const std::string packetText =
      chain().Text("Zel_MakeUpdatePacket",
                   {handle_, "01020304050607\xC3\xA9", 8, 0, 0, 0, "BQ==", updatePub, 1024});
  const Bytes packet = FromBase64(packetText);
  ASSERT_EQ(packet.size(), 1024u) << packetText;
  keysim::RsaPrivateKeyRecord record{};
  const Bytes updateKey = FromBase64(chain().Text("Zel_ReadRsaPri"));
  ASSERT_EQ(updateKey.size(), sizeof record);
  std::memcpy(&record, updateKey.data(), sizeof record);
  const keysim::HardwareId id = {1, 2, 3, 4, 5, 6, 7, 0};
  keysim::OpenedPacket opened;
  ASSERT_EQ(keysim::OpenUpdatePacket(record, id, std::nullopt, packet.data(), opened),
            keysim::PacketRefusal::kNone);
  EXPECT_EQ(opened.hardwareId, id);
}

INSTANTIATE_TEST_SUITE_P(Locales, TextLocale,
                         ::testing::Values(
                             // Five whole characters (15 bytes), not five and a third.
                             LocaleCase{"C.utf8", kLongPin.substr(0, 15) + std::string(3, '\0')},
                             // The page's bytes read as nine GBK characters: eight fit (16 bytes).
                             LocaleCase{"zh_CN.GBK",
                                        kLongPin.substr(0, 16) + std::string(2, '\0')}),
                         [](const ::testing::TestParamInfo<LocaleCase>& info) {
                           return std::string(info.param.locale).substr(0, 2) == "C." ? "Utf8"
                                                                                      : "Gbk";
                         });

}  // namespace
}  // namespace zelchain
