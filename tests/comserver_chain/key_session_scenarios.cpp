// A client's session with a key through the whole chain: enumeration and opening (with the
// debugger texts of an open), random numbers, PINs, the key's clock, deadline, user id and
// LED, its unique key, and the commands that end a handle's life. Refusals that ZelCtl or
// the device library make must send nothing to the key.
#include <gtest/gtest.h>

#include <cstdio>

#include "chain_fixture.h"
#include "chain_texts.h"
#include "pcsc_support.h"

namespace zelchain {
namespace {

constexpr std::uint32_t kClock = 1700000000;
constexpr const char* kUserPin = "12345678";
constexpr const char* kAdminPin = "0123456789ABCDEF";

// The debugger texts of an open, in GBK: "start opening", "opened", "open failed".
const std::string kOpenStart = "\xBF\xAA\xCA\xBC\xB4\xF2\xBF\xAA";
const std::string kOpenDone = "\xB4\xF2\xBF\xAA\xB3\xC9\xB9\xA6";
const std::string kOpenFailed = "\xB4\xF2\xBF\xAA\xCA\xA7\xB0\xDC";

class KeySession : public ChainTest {
 protected:
  keysim::KeyConfig KeyConfig() const override {
    keysim::KeyConfig config;
    config.fixedClock = kClock;
    return config;
  }
  std::uint32_t Open() {
    const std::uint32_t handle = chain().OpenKey();
    EXPECT_NE(handle, 0u);
    return handle;
  }
  void VerifyAdmin(std::uint32_t handle) {
    ASSERT_EQ(chain().Value("Zel_VerifyPIN", {handle, 1, kAdminPin}), kOk);
  }
  template <typename T>
  T Model(T (*read)(const keysim::KeyState&)) {
    T value{};
    key().WithModel([&](keysim::KeyModel& model) { value = read(model.state()); });
    return value;
  }
};

// Whether output holds the texts in this order, from position from on.
bool InOrder(const std::string& output, std::size_t from, const std::vector<std::string>& texts) {
  for (const std::string& text : texts) {
    from = output.find(text, from);
    if (from == std::string::npos) return false;
    from += text.size();
  }
  return true;
}

TEST_F(KeySession, EnumerateOpenAndCloseWithTheDebuggerTexts) {
  ASSERT_EQ(chain().Value("Zel_Enum"), 1u);
  const auto hardwareId =
      Model<std::array<std::uint8_t, 8>>([](const keysim::KeyState& s) { return s.hardwareId; });
  std::string hex;
  for (std::uint8_t b : hardwareId) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", b);
    hex += digits;
  }
  EXPECT_EQ(chain().Text("Zel_GetDongleInfo", {0, 2}), hex);
  EXPECT_EQ(chain().Text("Zel_GetDongleInfo", {0, 0}), "00005A31");  // the product id

  // An index at the enumerated count is refused, with the failure's texts.
  std::size_t mark = chain().DebugOutput().size();
  EXPECT_EQ(chain().Value("Zel_Open", {1}), kInvalidParam);
  EXPECT_TRUE(InOrder(chain().DebugOutput(), mark, {kOpenStart, kOpenFailed}));
  EXPECT_EQ(chain().DebugOutput().find(kOpenDone, mark), std::string::npos);

  mark = chain().DebugOutput().size();
  const std::uint32_t handle = chain().Value("Zel_Open", {0});
  ASSERT_LT(handle, 0xF0000000u);
  ASSERT_NE(handle, 0u);
  EXPECT_TRUE(InOrder(chain().DebugOutput(), mark, {kOpenStart, kOpenDone}));
  EXPECT_EQ(chain().DebugOutput().find(kOpenFailed, mark), std::string::npos);

  EXPECT_EQ(chain().Value("Zel_Close", {handle}), kOk);
  // A retired handle: the status in place of a value, a status, a status text.
  key().ClearHistory();
  EXPECT_EQ(chain().Value("Zel_GetDeadline", {handle}), kInvalidHandle);
  EXPECT_EQ(chain().Value("Zel_Close", {handle}), kInvalidHandle);
  EXPECT_EQ(chain().Text("Zel_GenRandom", {handle, 8}), StatusText(kInvalidHandle));
  EXPECT_TRUE(key().History().empty());
}

// An enumeration that finds no key leaves no record of the one before it.
TEST_F(KeySession, AKeyThatIsGoneLeavesNothingOfTheLastEnumeration) {
  const std::uint32_t handle = Open();
  ASSERT_NE(chain().Text("Zel_GetDongleInfo", {0, 2}), std::string(16, '0'));
  key().AddFault(keysim::Fault::Remove());
  EXPECT_EQ(chain().Text("Zel_GenRandom", {handle, 8}).substr(0, 1), "-");
  if (chain().transport() == Transport::kCard) {
    ASSERT_TRUE(keysim::testkit::WaitForCard(keysim::testkit::kZelReader0.name, false));
  }
  EXPECT_EQ(chain().Value("Zel_Enum"), 0xF0000001u);  // no device
  for (int selector : {0, 1})
    EXPECT_EQ(chain().Text("Zel_GetDongleInfo", {0, selector}), "00000000");
  EXPECT_EQ(chain().Text("Zel_GetDongleInfo", {0, 2}), std::string(16, '0'));
  key().Reinsert();
}

TEST_F(KeySession, RandomNumbersOfEveryAcceptedLengthAndNoneOutside) {
  const std::uint32_t handle = Open();
  key().ClearHistory();
  for (std::uint32_t length : {0u, 129u, 4294967295u})
    EXPECT_EQ(chain().Text("Zel_GenRandom", {handle, length}), "-268435453") << length;
  EXPECT_TRUE(key().History().empty());

  for (std::uint32_t length : {1u, 16u, 128u}) {
    const std::string text = chain().Text("Zel_GenRandom", {handle, length});
    EXPECT_EQ(text.size(), 2 * length);
    EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos) << text;
  }
  EXPECT_NE(chain().Text("Zel_GenRandom", {handle, 128}),
            chain().Text("Zel_GenRandom", {handle, 128}));
}

TEST_F(KeySession, PinsCarryTheTriesLeftInTheirStatus) {
  const std::uint32_t handle = Open();
  EXPECT_EQ(chain().Value("Zel_VerifyPIN", {handle, 0, "wrong"}), kPinTriesLeft | 7);
  EXPECT_EQ(chain().Value("Zel_VerifyPIN", {handle, 0, kUserPin}), kOk);
  EXPECT_EQ(chain().Value("Zel_ChangePIN", {handle, 0, kUserPin, "87654321", 5}), kOk);
  EXPECT_EQ(chain().Value("Zel_VerifyPIN", {handle, 0, kUserPin}), kPinTriesLeft | 4);
  EXPECT_EQ(chain().Value("Zel_VerifyPIN", {handle, 0, "87654321"}), kOk);
  EXPECT_EQ(chain().Value("Zel_ResetUserPIN", {handle, kAdminPin}), kOk);
  EXPECT_EQ(chain().Value("Zel_VerifyPIN", {handle, 0, kUserPin}), kOk);

  // Malformed PINs never reach the key.
  key().ClearHistory();
  EXPECT_EQ(chain().Value("Zel_VerifyPIN", {handle, 1, "short"}), kInvalidParam);
  EXPECT_EQ(chain().Value("Zel_VerifyPIN", {handle, 0, ""}), kInvalidParam);
  EXPECT_EQ(chain().Value("Zel_ChangePIN", {handle, 0, kUserPin, "1", 0}), kInvalidParam);
  EXPECT_EQ(chain().Value("Zel_ResetUserPIN", {handle, "0123"}), kInvalidParam);
  EXPECT_TRUE(key().History().empty());
}

TEST_F(KeySession, ClockDeadlineUserIdLedAndState) {
  const std::uint32_t handle = Open();
  EXPECT_EQ(chain().Value("Zel_GetUTCTime", {handle}), kClock);
  EXPECT_EQ(chain().Value("Zel_GetDeadline", {handle}), 0xFFFFFFFFu);  // none set
  EXPECT_EQ(chain().Value("Zel_SetDeadline", {handle, 30}), kSecurityStatus);
  VerifyAdmin(handle);
  EXPECT_EQ(chain().Value("Zel_SetDeadline", {handle, 30}), kOk);  // days from now
  EXPECT_EQ(chain().Value("Zel_GetDeadline", {handle}), kClock + 30u * 86400u);
  EXPECT_EQ(chain().Value("Zel_SetDeadline", {handle, 1800000000}), kOk);  // absolute
  EXPECT_EQ(chain().Value("Zel_GetDeadline", {handle}), 1800000000u);

  EXPECT_EQ(chain().Value("Zel_SetUserID", {handle, 0x12345678}), kOk);
  ASSERT_EQ(chain().Value("Zel_Enum"), 1u);  // the records are read again
  EXPECT_EQ(chain().Text("Zel_GetDongleInfo", {0, 1}), "12345678");

  EXPECT_EQ(chain().Value("Zel_LEDControl", {handle, 2}), kOk);
  EXPECT_EQ(Model<keysim::Led>([](const keysim::KeyState& s) { return s.led; }),
            keysim::Led::kBlink);
  key().ClearHistory();
  EXPECT_EQ(chain().Value("Zel_LEDControl", {handle, 3}), kInvalidParam);
  EXPECT_EQ(chain().Value("Zel_SetDeadline", {handle, 0}), kInvalidParam);
  EXPECT_TRUE(key().History().empty());

  EXPECT_EQ(chain().Value("Zel_ResetState", {handle}), kOk);
  EXPECT_FALSE(Model<bool>([](const keysim::KeyState& s) { return s.adminVerified; }));
}

TEST_F(KeySession, UniqueKeyGivesThePidAndTheAdministratorPin) {
  const std::uint32_t handle = Open();
  VerifyAdmin(handle);
  key().ClearHistory();
  EXPECT_EQ(chain().Text("Zel_GenUniqueKey", {handle, 1, "!"}), "-268435453");  // no seed
  EXPECT_TRUE(key().History().empty());

  // The seed's own length counts, whatever uiSeedLen says.
  const std::string text = chain().Text("Zel_GenUniqueKey", {handle, 999, Base64("a seed")});
  ASSERT_EQ(text.size(), 25u) << text;
  EXPECT_EQ(text[8], '\n');
  char pid[9];
  std::snprintf(pid, sizeof pid, "%08X",
                Model<std::uint32_t>([](const keysim::KeyState& s) { return s.productId; }));
  EXPECT_EQ(text.substr(0, 8), pid);
  EXPECT_EQ(text.substr(9),
            Model<std::string>([](const keysim::KeyState& s) { return s.adminPin.value; }));
}

TEST_F(KeySession, ResetOfTheFileSystemAndProtocolSwitchEndTheHandle) {
  std::uint32_t handle = Open();
  EXPECT_EQ(chain().Value("Zel_RFS", {handle}), kOk);
  EXPECT_EQ(chain().Value("Zel_Close", {handle}), kInvalidHandle);

  handle = Open();
  key().ClearHistory();
  EXPECT_EQ(chain().Value("Zel_SwitchProtocol", {handle, 2}), kInvalidParam);
  EXPECT_TRUE(key().History().empty());
  EXPECT_EQ(chain().Value("Zel_SwitchProtocol", {handle, 1}), kOk);
  EXPECT_EQ(Model<std::uint8_t>([](const keysim::KeyState& s) { return s.protocolMode; }), 1);
  EXPECT_EQ(chain().Value("Zel_Close", {handle}), kInvalidHandle);
  EXPECT_NE(Open(), 0u);  // the key opens again
}

}  // namespace
}  // namespace zelchain
