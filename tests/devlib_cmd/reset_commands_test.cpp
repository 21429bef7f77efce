// The reset and protocol switch: the channel closes the link on every outcome but a refusal for
// security status, and the builder touches nothing of the freed record afterwards.
#include <gtest/gtest.h>

#include "devlib/cmd/commands.h"
#include "devlib/link/status.h"
#include "fake_key_transport.h"
#include "wire_bytes.h"

namespace devlib::testkit {
namespace {

struct ResetCase {
  const char* name;
  std::uint32_t (*call)(DeviceRecord*);
  Bytes wire;
};

const ResetCase kResets[] = {
    {"RFS", [](DeviceRecord* r) { return Cmd_RFS(r); }, Wire(0x15, 1, 0)},
    {"SwitchProtocol 0", [](DeviceRecord* r) { return Cmd_SwitchProtocol(r, 0); },
     Wire(0x15, 2, 0)},
    {"SwitchProtocol 1", [](DeviceRecord* r) { return Cmd_SwitchProtocol(r, 1); },
     Wire(0x15, 2, 1)},
};

TEST(ResetCommands, SuccessOrAnyFailureButSecurityStatusClosesTheLink) {
  struct Outcome {
    bool fail;
    std::uint32_t keyStatus;
    std::uint32_t result;
    bool linkStays;
  };
  for (const ResetCase& c : kResets) {
    for (const Outcome o :
         {Outcome{false, DEV_OK, DEV_OK, false},
          Outcome{true, DEV_ERR_FILE_NOT_FOUND, DEV_OK, false},
          Outcome{true, DEV_ERR_SECURITY_STATUS, DEV_ERR_SECURITY_STATUS, true}}) {
      SCOPED_TRACE(::testing::Message() << c.name << " key status " << std::hex << o.keyStatus);
      FakeKeyTransport key;
      if (o.fail) key.Fail(o.keyStatus);
      EXPECT_EQ(c.call(key.Record()), o.result);
      ASSERT_EQ(key.SentCount(), 1u);
      EXPECT_EQ(WireBytes(key.Sent()[0]), c.wire);
      EXPECT_EQ(key.Record() != nullptr, o.linkStays);
    }
  }
}

}  // namespace
}  // namespace devlib::testkit
