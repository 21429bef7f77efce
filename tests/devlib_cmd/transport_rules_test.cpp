// The builders under each transport's rules: what a bare status, data beside an error status
// and a bare 0x6C00 make of a command, on the smart card and over HID.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "devlib/cmd/commands.h"
#include "devlib/link/status.h"
#include "fake_key_transport.h"
#include "wire_bytes.h"

namespace devlib::testkit {
namespace {

constexpr std::uint32_t kUntouched = 0xA5A5A5A5u;

TEST(TransportRules, BuildersReadRepliesAsEachTransportLeavesThem) {
  struct Case {
    const char* what;
    std::uint16_t kind;
    std::function<void(FakeKeyTransport&)> script;
    std::uint32_t status;
    std::uint32_t value;  // the clock value read, kUntouched when none may be written
    bool linkStays;
  };
  const auto bare = [](std::uint16_t sw) {
    return [sw](FakeKeyTransport& k) { k.BareStatus(sw); };
  };
  const auto errorWithData = [](FakeKeyTransport& k) {
    k.FailWithData(Le32(0x01020304), DEV_ERR_FILE_NOT_FOUND);
  };
  const auto clock = [](FakeKeyTransport& k) { k.Reply(Le32(0x5F5E1000)); };
  const Case cases[] = {
      {"card: data", kTransportCard, clock, DEV_OK, 0x5F5E1000, true},
      {"HID: data", kTransportHid, clock, DEV_OK, 0x5F5E1000, true},
      // A bare success carries no data: the builder sees a reply of length 0, not a stale one.
      {"card: bare success", kTransportCard, bare(0x9000), DEV_ERR_LENGTH, kUntouched, true},
      {"HID: bare success", kTransportHid, bare(0x9000), DEV_ERR_LENGTH, kUntouched, true},
      {"card: data with an error status", kTransportCard, errorWithData, DEV_ERR_FILE_NOT_FOUND,
       kUntouched, true},
      {"HID: data with an error status", kTransportHid, errorWithData, DEV_ERR_FILE_NOT_FOUND,
       kUntouched, true},
      {"card: bare 0x6C00 closes the link", kTransportCard, bare(0x6C00), DEV_ERR_COMM, kUntouched,
       false},
      {"HID: bare 0x6C00 keeps the link", kTransportHid, bare(0x6C00), DEV_ERR_COMM, kUntouched,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeKeyTransport key(c.kind);
    c.script(key);
    std::uint32_t value = kUntouched;
    EXPECT_EQ(Cmd_GetUTCTime(key.Record(), &value), c.status);
    EXPECT_EQ(value, c.value);
    ASSERT_EQ(key.SentCount(), 1u);
    EXPECT_EQ(WireBytes(key.Sent()[0]), Wire(0x88, 2, 0));
    EXPECT_EQ(BlockFault(key.Sent()[0]), "");
    EXPECT_EQ(key.Record() != nullptr, c.linkStays);
  }
}

// A command without reply data is done on a bare success on either transport; the next
// command on the same link still works.
TEST(TransportRules, ABareSuccessCompletesACommandWithoutReplyData) {
  for (std::uint16_t kind : {kTransportCard, kTransportHid}) {
    SCOPED_TRACE(kind);
    FakeKeyTransport key(kind);
    key.BareStatus(0x9000);
    key.Reply(Le32(7));
    EXPECT_EQ(Cmd_LEDControl(key.Record(), 2), DEV_OK);
    std::uint32_t value = kUntouched;
    EXPECT_EQ(Cmd_GetUTCTime(key.Record(), &value), DEV_OK);
    EXPECT_EQ(value, 7u);
    ASSERT_EQ(key.SentCount(), 2u);
    EXPECT_EQ(WireBytes(key.Sent()[0]), Wire(0x12, 2, 0));
  }
}

}  // namespace
}  // namespace devlib::testkit
